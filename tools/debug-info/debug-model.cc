// The generic debugging-information model: recording, type building,
// queries and the write walk.
#include "tools/debug-info/debug-model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "utility/check.h"
#include "utility/filenames.h"
#include "utility/xmalloc.h"

namespace dumper {

namespace {

// How deep the write walk and the type comparison may recurse. Types and
// blocks come from files: a chain of a hundred thousand pointer types must
// give a message, not exhaust the stack.
constexpr int max_walk_depth = 2000;

// Remembers a class that already received an id during the current walk. set_class_id searches
// these entries so that equivalent classes end up with one id.
struct class_id_entry {
  class_id_entry* next;
  debug_type type;
  // Null for a class without a tag. Such a class is matched just against other untagged entries.
  const char* tag;
};

// A pair of types whose comparison is still running. The entries are locals of
// compare_type_records, linked through the call stack, so each must be unlinked before its frame
// returns.
struct compare_pair {
  compare_pair* next;
  debug_type t1, t2;
};

// The message is printed through "%s", so a percent sign in it is not taken as a format directive.
void debug_error(const char* message) { fprintf(stderr, "%s\n", _(message)); }

}  // namespace

// Holds the recorded units, the cursors that say where the next record goes, and the state of a
// write walk. Because the walk state lives here and not in the walk, a model supports one walk at
// a time.
struct debug_info_model {
  // Every block handed out by debug_model_alloc. Records point at each other freely, with no
  // ownership among themselves, because they are released together.
  std::vector<void*> blocks;
  debug_unit_record* units = nullptr;
  debug_unit_record* last_unit = nullptr;
  // The current_ pointers are the recording cursors. debug_set_filename sets the unit and file and
  // clears the other three, so nothing recorded later can attach to the previous unit's function,
  // block or line record.
  debug_unit_record* current_unit = nullptr;
  debug_file_record* current_file = nullptr;
  debug_function_record* current_function = nullptr;
  debug_block_record* current_block = nullptr;
  debug_lineno_record* current_lineno = nullptr;
  // Number of the current walk. A name or class whose own mark equals it has already been written
  // in this walk, so raising it forgets the old marks without visiting the records.
  unsigned mark = 0;
  // The value class_id had when the latest walk began. A class id at or below it is left over from
  // an earlier walk, or is the initial 0, and must be assigned again.
  unsigned base_id = 0;
  unsigned class_id = 0;
  class_id_entry* id_list = nullptr;
  // Together with write_lineno_index this is the walk's position in the unit's line records.
  // write_linenos moves it forward and later calls resume from there.
  debug_lineno_record* write_lineno = nullptr;
  unsigned write_lineno_index = 0;
  // Innermost pair being compared, or null when no comparison is running.
  compare_pair* compare_list = nullptr;
  int depth = 0;  // of the write walk or a comparison in progress
};

debug_info_model* debug_create_model() { return new debug_info_model; }

// Releases every type, name and string allocated from the model, so pointers obtained from it are
// dead afterwards. A null model is accepted.
void debug_free_model(debug_info_model* model) {
  if (!model) return;
  for (void* block : model->blocks) free(block);
  delete model;
}

// The memory is zeroed and belongs to the model; callers must not free it. It stays until
// debug_free_model, even if the caller later drops the record.
void* debug_model_alloc(debug_info_model* model, size_t size) {
  void* block = xcalloc(1, size);
  model->blocks.push_back(block);
  return block;
}

// The text need not be terminated, since length alone decides what is copied. A length of 3
// allocates 4 bytes, the last for the terminator.
char* debug_model_strndup(debug_info_model* model, const char* text, size_t length) {
  char* copy = static_cast<char*>(debug_model_alloc(model, length + 1));
  memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

char* debug_model_strdup(debug_info_model* model, const char* text) {
  return debug_model_strndup(model, text, strlen(text));
}

namespace {

// Appends an entry and returns it with its union still unset, so the caller must fill in the
// member of u that matches kind. Order matters: the walk writes the entries as they were recorded.
// The name pointer is stored, not copied, so the string has to live as long as the model.
debug_name_entry* add_to_namespace(debug_info_model* model, debug_namespace** nsp, const char* name,
                                   debug_object_kind kind, debug_object_linkage linkage) {
  // Namespaces are made on first use. A null namespace therefore means that nothing was recorded
  // there, which debug_write_block uses to leave out empty nested blocks.
  if (!*nsp) *nsp = debug_model_new<debug_namespace>(model);
  debug_namespace* ns = *nsp;
  // tail holds the address of the link to fill next. Starting it at the list head lets the first
  // append and later ones use the same two assignments.
  if (!ns->tail) ns->tail = &ns->list;
  auto* n = debug_model_new<debug_name_entry>(model);
  n->name = name;
  n->kind = kind;
  n->linkage = linkage;
  *ns->tail = n;
  ns->tail = &n->next;
  return n;
}

// Picks the innermost open block, or the current file when no block is open. Returns null after a
// message if no file was set, and the callers turn that into false.
debug_name_entry* debug_add_to_current_namespace(debug_info_model* model, const char* name, debug_object_kind kind,
                                                 debug_object_linkage linkage) {
  if (!model->current_unit || !model->current_file) {
    debug_error("debug_add_to_current_namespace: no current file");
    return nullptr;
  }
  debug_namespace** nsp = model->current_block ? &model->current_block->locals : &model->current_file->globals;
  return add_to_namespace(model, nsp, name, kind, linkage);
}

// Base of the type builders. They fill in just the fields their kind uses and count on the others
// starting out null or zero; the pointer cache in debug_build_pointer_type is one that depends on
// it.
debug_type make_type(debug_info_model* model, debug_type_kind kind, unsigned size) {
  auto* t = debug_model_new<debug_type_record>(model);
  t->kind = kind;
  t->size = size;
  return t;
}

}  // namespace

// ---- Recording ------------------------------------------------------------

bool debug_set_filename(debug_info_model* model, const char* name) {
  // Each call opens a new unit, even for a name seen before; the file made here becomes the first
  // in the unit's list. The walk relies on that first file to name the unit.
  if (!name) name = "";
  auto* file = debug_model_new<debug_file_record>(model);
  file->filename = name;
  auto* unit = debug_model_new<debug_unit_record>(model);
  unit->files = file;
  if (model->last_unit)
    model->last_unit->next = unit;
  else
    model->units = unit;
  model->last_unit = unit;
  model->current_unit = unit;
  model->current_file = file;
  model->current_function = nullptr;
  model->current_block = nullptr;
  model->current_lineno = nullptr;
  return true;
}

// Switches to a file of the current unit, reusing its record if the name was seen before. Going
// from a.c to b.h and back to a.c thus continues the first record of a.c instead of making a
// third. An open function or block stays open across the switch.
bool debug_start_source(debug_info_model* model, const char* name) {
  if (!model->current_unit) {
    debug_error("debug_start_source: no debug_set_filename call");
    return false;
  }
  if (!name) name = "";
  for (debug_file_record* f = model->current_unit->files; f; f = f->next) {
    if (filename_cmp(f->filename, name) == 0) {
      model->current_file = f;
      return true;
    }
  }
  auto* file = debug_model_new<debug_file_record>(model);
  file->filename = name;
  debug_file_record** tail = &model->current_unit->files;
  while (*tail) tail = &(*tail)->next;
  *tail = file;
  model->current_file = file;
  return true;
}

// Opens a function together with its outermost block. Both stay current until debug_end_function,
// so parameters, locals and nested blocks recorded in between attach to them.
bool debug_record_function(debug_info_model* model, const char* name, debug_type return_type, bool global,
                           debug_vma address) {
  if (!name) name = "";
  if (!return_type) return false;
  if (!model->current_unit) {
    debug_error("debug_record_function: no debug_set_filename call");
    return false;
  }
  auto* f = debug_model_new<debug_function_record>(model);
  f->return_type = return_type;
  auto* b = debug_model_new<debug_block_record>(model);
  b->start = address;
  // The highest address stands for an end not known yet; debug_end_function replaces it. If that
  // call never comes, the walk treats the block as reaching to the end of the address space.
  b->end = ~debug_vma(0);
  f->blocks = b;
  model->current_function = f;
  model->current_block = b;
  // Functions go into the file's globals whatever their linkage. current_file needs no check of
  // its own, because debug_set_filename sets it together with current_unit.
  debug_name_entry* n = add_to_namespace(model, &model->current_file->globals, name, DEBUG_OBJECT_FUNCTION,
                                         global ? DEBUG_LINKAGE_GLOBAL : DEBUG_LINKAGE_STATIC);
  n->u.function = f;
  return true;
}

// Parameters are appended in call order, which is the order the walk reports them. A null name or
// type is refused without a message, while a missing function is reported.
bool debug_record_parameter(debug_info_model* model, const char* name, debug_type type, debug_parm_kind kind,
                            debug_vma value) {
  if (!name || !type) return false;
  if (!model->current_unit || !model->current_function) {
    debug_error("debug_record_parameter: no current function");
    return false;
  }
  auto* p = debug_model_new<debug_parameter_record>(model);
  p->name = name;
  p->type = type;
  p->kind = kind;
  p->value = value;
  debug_parameter_record** tail = &model->current_function->parameters;
  while (*tail) tail = &(*tail)->next;
  *tail = p;
  return true;
}

// Closes the outermost block and the function with it. Nested blocks have to be closed first
// through debug_end_block, since clearing the cursors here would leave them with an open end.
bool debug_end_function(debug_info_model* model, debug_vma address) {
  if (!model->current_unit || !model->current_block || !model->current_function) {
    debug_error("debug_end_function: no current function");
    return false;
  }
  // The block made by debug_record_function is the one without a parent, so a parent here means
  // that a nested block is still open.
  if (model->current_block->parent) {
    debug_error("debug_end_function: some blocks were not closed");
    return false;
  }
  model->current_block->end = address;
  model->current_function = nullptr;
  model->current_block = nullptr;
  return true;
}

// Opens a block inside the current one, so a function must be open already. Each call needs a
// matching debug_end_block.
bool debug_start_block(debug_info_model* model, debug_vma address) {
  if (!model->current_unit || !model->current_block) {
    debug_error("debug_start_block: no current block");
    return false;
  }
  auto* b = debug_model_new<debug_block_record>(model);
  b->parent = model->current_block;
  b->start = address;
  b->end = ~debug_vma(0);
  debug_block_record* parent = model->current_block;
  // last_child makes appending independent of the number of siblings while children keeps them in
  // recording order.
  if (parent->last_child)
    parent->last_child->next = b;
  else
    parent->children = b;
  parent->last_child = b;
  model->current_block = b;
  return true;
}

// Closes the innermost nested block and makes its parent current again. The outermost block is
// refused here, because closing it must also clear the current function, which debug_end_function
// does.
bool debug_end_block(debug_info_model* model, debug_vma address) {
  if (!model->current_unit || !model->current_block) {
    debug_error("debug_end_block: no current block");
    return false;
  }
  debug_block_record* parent = model->current_block->parent;
  if (!parent) {
    debug_error("debug_end_block: attempt to close top level block");
    return false;
  }
  model->current_block->end = address;
  model->current_block = parent;
  return true;
}

// Lines are packed ten to a record, and a record belongs to one file. The eleventh line of a file,
// or the first after a switch of file, starts a new record, so the chain keeps the order of the
// calls even when files alternate.
bool debug_record_line(debug_info_model* model, unsigned long line, debug_vma address) {
  if (!model->current_unit) {
    debug_error("debug_record_line: no current unit");
    return false;
  }
  debug_lineno_record* l = model->current_lineno;
  if (l && l->file == model->current_file) {
    for (int i = 0; i < 10; ++i) {
      // An all-ones line number marks a free slot. Slots fill from the front, so the first free
      // one also ends the used part, which is where write_linenos stops reading the record.
      if (l->linenos[i] == ~0ul) {
        l->linenos[i] = line;
        l->addrs[i] = address;
        return true;
      }
    }
  }
  l = debug_model_new<debug_lineno_record>(model);
  l->file = model->current_file;
  l->linenos[0] = line;
  l->addrs[0] = address;
  for (int i = 1; i < 10; ++i) {
    l->linenos[i] = ~0ul;
    l->addrs[i] = ~debug_vma(0);
  }
  // current_lineno is the last record of the unit's chain, so the new one can be linked straight
  // after it. It is null just for the first line of a unit, when the record has to be hung on the
  // unit itself.
  if (model->current_lineno) {
    model->current_lineno->next = l;
  } else {
    debug_lineno_record** tail = &model->current_unit->linenos;
    while (*tail) tail = &(*tail)->next;
    *tail = l;
  }
  model->current_lineno = l;
  return true;
}

// Common blocks and labels have no representation in the model. These three entry points report
// that and return false, and they leave the model unchanged.
bool debug_start_common_block(debug_info_model*, const char*) {
  debug_error("debug_start_common_block: not implemented");
  return false;
}

bool debug_end_common_block(debug_info_model*, const char*) {
  debug_error("debug_end_common_block: not implemented");
  return false;
}

bool debug_record_label(debug_info_model*, const char*, debug_type, debug_vma) {
  debug_error("debug_record_label: not implemented");
  return false;
}

// The constant lands in the innermost open block or else in the current file. The same holds for
// the float and typed constants below.
bool debug_record_integer_constant(debug_info_model* model, const char* name, debug_vma value) {
  if (!name) return false;
  debug_name_entry* n = debug_add_to_current_namespace(model, name, DEBUG_OBJECT_INT_CONSTANT, DEBUG_LINKAGE_NONE);
  if (!n) return false;
  n->u.int_constant = value;
  return true;
}

bool debug_record_float_constant(debug_info_model* model, const char* name, double value) {
  if (!name) return false;
  debug_name_entry* n = debug_add_to_current_namespace(model, name, DEBUG_OBJECT_FLOAT_CONSTANT, DEBUG_LINKAGE_NONE);
  if (!n) return false;
  n->u.float_constant = value;
  return true;
}

// Unlike the plain constants, this one needs a separate record, because the entry's union holds a
// single value and here both a type and a value must be kept.
bool debug_record_typed_constant(debug_info_model* model, const char* name, debug_type type, debug_vma value) {
  if (!name || !type) return false;
  debug_name_entry* n = debug_add_to_current_namespace(model, name, DEBUG_OBJECT_TYPED_CONSTANT, DEBUG_LINKAGE_NONE);
  if (!n) return false;
  auto* c = debug_model_new<debug_typed_constant>(model);
  c->type = type;
  c->value = value;
  n->u.typed_constant = c;
  return true;
}

bool debug_record_variable(debug_info_model* model, const char* name, debug_type type, debug_var_kind kind,
                           debug_vma value) {
  if (!name || !type) return false;
  if (!model->current_unit || !model->current_file) {
    debug_error("debug_record_variable: no current file");
    return false;
  }
  debug_namespace** nsp;
  debug_object_linkage linkage;
  // Globals and file statics belong to the file even when recorded while a function is open. The
  // remaining kinds go to the innermost block.
  if (kind == DEBUG_GLOBAL || kind == DEBUG_STATIC) {
    nsp = &model->current_file->globals;
    linkage = kind == DEBUG_GLOBAL ? DEBUG_LINKAGE_GLOBAL : DEBUG_LINKAGE_STATIC;
  } else {
    // With no open block, the remaining kinds fall back to the file's globals but keep automatic
    // linkage.
    nsp = model->current_block ? &model->current_block->locals : &model->current_file->globals;
    linkage = DEBUG_LINKAGE_AUTOMATIC;
  }
  debug_name_entry* n = add_to_namespace(model, nsp, name, DEBUG_OBJECT_VARIABLE, linkage);
  auto* v = debug_model_new<debug_variable_record>(model);
  v->kind = kind;
  v->type = type;
  v->value = value;
  n->u.variable = v;
  return true;
}

// ---- Building types ------------------------------------------------------

debug_type debug_build_indirect_type(debug_info_model* model, debug_type* slot, const char* tag) {
  // The address of the slot is stored, not its content, so a forward reference can be built before
  // its target exists. Once the slot is filled, each later read through this type sees the real
  // one. The slot must be valid memory for as long as the type is used; a null in it means still
  // undefined.
  debug_type t = make_type(model, DEBUG_KIND_INDIRECT, 0);
  t->slot = slot;
  // The tag gives the type a name while the slot is empty; type_name_of falls back to it.
  t->tag = tag;
  return t;
}

debug_type debug_build_void_type(debug_info_model* model) { return make_type(model, DEBUG_KIND_VOID, 0); }

debug_type debug_build_integer_type(debug_info_model* model, unsigned size, bool is_unsigned) {
  debug_type t = make_type(model, DEBUG_KIND_INT, size);
  t->is_unsigned = is_unsigned;
  return t;
}

debug_type debug_build_float_type(debug_info_model* model, unsigned size) {
  return make_type(model, DEBUG_KIND_FLOAT, size);
}

debug_type debug_build_complex_type(debug_info_model* model, unsigned size) {
  return make_type(model, DEBUG_KIND_COMPLEX, size);
}

debug_type debug_build_bool_type(debug_info_model* model, unsigned size) {
  return make_type(model, DEBUG_KIND_BOOL, size);
}

// fields is an array ended by a null entry, or null for none. The pointer is kept as it is, so the
// array must outlive the type.
debug_type debug_build_struct_type(debug_info_model* model, bool is_struct, unsigned size, debug_field* fields) {
  debug_type t = make_type(model, is_struct ? DEBUG_KIND_STRUCT : DEBUG_KIND_UNION, size);
  t->klass = debug_model_new<debug_class_data>(model);
  t->klass->fields = fields;
  return t;
}

// The three arrays follow the same rule as struct fields: each ends with a null entry, may itself
// be null, and is kept without copying.
debug_type debug_build_object_type(debug_info_model* model, bool is_class, unsigned size, debug_field* fields,
                                   debug_baseclass* baseclasses, debug_method* methods, debug_type vptrbase,
                                   bool ownvptr) {
  debug_type t = make_type(model, is_class ? DEBUG_KIND_CLASS : DEBUG_KIND_UNION_CLASS, size);
  auto* c = debug_model_new<debug_class_data>(model);
  c->fields = fields;
  c->baseclasses = baseclasses;
  c->methods = methods;
  // A class that owns its virtual table pointer names itself as vptrbase. write_class_type tests
  // for exactly this, to report it and to avoid writing the class inside itself.
  c->vptrbase = ownvptr ? t : vptrbase;
  t->klass = c;
  return t;
}

// names ends with a null entry and values runs parallel to it without an end mark of its own. Null
// names stand for an enum whose constants are unknown.
debug_type debug_build_enum_type(debug_info_model* model, const char** names, debug_signed_vma* values) {
  debug_type t = make_type(model, DEBUG_KIND_ENUM, 0);
  t->enum_names = names;
  t->enum_values = values;
  return t;
}

// The pointer type is cached in its target, so asking twice gives the same record. This saves
// memory and lets comparisons of such pointers end at once on identity. Reference, const and
// volatile types are made anew for each call.
debug_type debug_build_pointer_type(debug_info_model* model, debug_type target) {
  if (!target) return nullptr;
  if (target->pointer) return target->pointer;
  debug_type t = make_type(model, DEBUG_KIND_POINTER, 0);
  t->target = target;
  target->pointer = t;
  return t;
}

// arg_types ends with a null entry. A null array is different from an empty one: the walk reports
// a count of -1 for the first and 0 for the second.
debug_type debug_build_function_type(debug_info_model* model, debug_type return_type, debug_type* arg_types,
                                     bool varargs) {
  if (!return_type) return nullptr;
  debug_type t = make_type(model, DEBUG_KIND_FUNCTION, 0);
  t->return_type = return_type;
  t->arg_types = arg_types;
  t->varargs = varargs;
  return t;
}

// domain may be null here; the walk then tells the method_type callback that no domain was written
// before it.
debug_type debug_build_method_type(debug_info_model* model, debug_type return_type, debug_type domain,
                                   debug_type* arg_types, bool varargs) {
  if (!return_type) return nullptr;
  debug_type t = make_type(model, DEBUG_KIND_METHOD, 0);
  t->return_type = return_type;
  t->domain = domain;
  t->arg_types = arg_types;
  t->varargs = varargs;
  return t;
}

namespace {
// Passes a null target on as a null result, so a failure deep in a nested build comes out of the
// outermost builder without a check at each step.
debug_type make_targeted(debug_info_model* model, debug_type_kind kind, debug_type target) {
  if (!target) return nullptr;
  debug_type t = make_type(model, kind, 0);
  t->target = target;
  return t;
}
}  // namespace

debug_type debug_build_reference_type(debug_info_model* model, debug_type target) {
  return make_targeted(model, DEBUG_KIND_REFERENCE, target);
}

debug_type debug_build_const_type(debug_info_model* model, debug_type target) {
  return make_targeted(model, DEBUG_KIND_CONST, target);
}

debug_type debug_build_volatile_type(debug_info_model* model, debug_type target) {
  return make_targeted(model, DEBUG_KIND_VOLATILE, target);
}

// The bounds are signed and stored as given; nothing here requires lower to be at most upper.
debug_type debug_build_range_type(debug_info_model* model, debug_type target, debug_signed_vma lower,
                                  debug_signed_vma upper) {
  debug_type t = make_targeted(model, DEBUG_KIND_RANGE, target);
  if (t) {
    t->lower = lower;
    t->upper = upper;
  }
  return t;
}

debug_type debug_build_set_type(debug_info_model* model, debug_type target, bool bitstring) {
  debug_type t = make_targeted(model, DEBUG_KIND_SET, target);
  // flag is shared between kinds: for a set it says bitstring, for an array it says string.
  if (t) t->flag = bitstring;
  return t;
}

debug_type debug_build_array_type(debug_info_model* model, debug_type element, debug_type index, debug_signed_vma lower,
                                  debug_signed_vma upper, bool stringp) {
  if (!element || !index) return nullptr;
  debug_type t = make_type(model, DEBUG_KIND_ARRAY, 0);
  // An array keeps its element type in target and its index type in domain, while an offset type
  // keeps its base in domain. Code that reads these fields has to look at kind first.
  t->target = element;
  t->domain = index;
  t->lower = lower;
  t->upper = upper;
  t->flag = stringp;
  return t;
}

debug_type debug_build_offset_type(debug_info_model* model, debug_type base, debug_type target) {
  if (!base || !target) return nullptr;
  debug_type t = make_type(model, DEBUG_KIND_OFFSET, 0);
  t->domain = base;
  t->target = target;
  return t;
}

// Returns null for a null type. If that result were put in a base class array it would end the
// array there, so callers should check it first.
debug_baseclass debug_build_base_class(debug_info_model* model, debug_type type, uint64_t bitpos, bool is_virtual,
                                       debug_visibility visibility) {
  if (!type) return nullptr;
  auto* b = debug_model_new<debug_baseclass_record>(model);
  b->type = type;
  b->bitpos = bitpos;
  b->is_virtual = is_virtual;
  b->visibility = visibility;
  return b;
}

// Position and size are in bits. The physical name stays null, and is_static stays false, which is
// what the queries and the walk use to tell the two sorts of field apart.
debug_field debug_build_field(debug_info_model* model, const char* name, debug_type type, uint64_t bitpos,
                              uint64_t bitsize, debug_visibility visibility) {
  if (!name || !type) return nullptr;
  auto* f = debug_model_new<debug_field_record>(model);
  f->name = name;
  f->type = type;
  f->visibility = visibility;
  f->bitpos = bitpos;
  f->bitsize = bitsize;
  return f;
}

debug_field debug_build_static_member(debug_info_model* model, const char* name, debug_type type, const char* physname,
                                      debug_visibility visibility) {
  // A physical name is required, because same_class passes it to strcmp for static members.
  if (!name || !type || !physname) return nullptr;
  auto* f = debug_model_new<debug_field_record>(model);
  f->name = name;
  f->type = type;
  f->visibility = visibility;
  f->is_static = true;
  f->physname = physname;
  return f;
}

// Neither argument is checked. variants may be null, and both same_class and the walk allow for
// it, but the name is compared with strcmp.
debug_method debug_build_method(debug_info_model* model, const char* name, debug_method_variant* variants) {
  auto* m = debug_model_new<debug_method_record>(model);
  m->name = name;
  m->variants = variants;
  return m;
}

// The type is required. physname is stored unchecked, and a non-null context is written ahead of
// the variant's type in the walk.
debug_method_variant debug_build_method_variant(debug_info_model* model, const char* physname, debug_type type,
                                                debug_visibility visibility, bool constp, bool volatilep,
                                                debug_vma voffset, debug_type context) {
  if (!type) return nullptr;
  auto* v = debug_model_new<debug_method_variant_record>(model);
  v->physname = physname;
  v->type = type;
  v->visibility = visibility;
  v->constp = constp;
  v->volatilep = volatilep;
  v->voffset = voffset;
  v->context = context;
  return v;
}

// A static variant is an ordinary one whose voffset has the reserved value debug_static_voffset.
// The walk tells them apart by that value alone, so it must not be used as a real offset.
debug_method_variant debug_build_static_method_variant(debug_info_model* model, const char* physname, debug_type type,
                                                       debug_visibility visibility, bool constp, bool volatilep) {
  return debug_build_method_variant(model, physname, type, visibility, constp, volatilep, debug_static_voffset,
                                    nullptr);
}

// Makes a type that stands for the name and enters it in the file's globals, even when a block is
// open. Entry and type point at each other: the entry leads the walk to the type, and the type
// finds its name and mark through the entry. Repeating a name makes a second entry.
debug_type debug_name_type(debug_info_model* model, const char* name, debug_type type) {
  if (!name || !type) return nullptr;
  if (!model->current_unit || !model->current_file) {
    debug_error("debug_name_type: no current file");
    return nullptr;
  }
  debug_type t = make_type(model, DEBUG_KIND_NAMED, 0);
  t->target = type;
  debug_name_entry* n =
      add_to_namespace(model, &model->current_file->globals, name, DEBUG_OBJECT_TYPE, DEBUG_LINKAGE_NONE);
  n->u.type = t;
  t->name = n;
  return t;
}

debug_type debug_tag_type(debug_info_model* model, const char* name, debug_type type) {
  if (!name || !type) return nullptr;
  if (!model->current_file) {
    debug_error("debug_tag_type: no current file");
    return nullptr;
  }
  // Tagging a type again with its own name gives back the same type and adds no entry. A different
  // name is refused, since a tagged type carries one tag.
  if (type->kind == DEBUG_KIND_TAGGED) {
    if (strcmp(type->name->name, name) == 0) return type;
    debug_error("debug_tag_type: extra tag attempted");
    return nullptr;
  }
  debug_type t = make_type(model, DEBUG_KIND_TAGGED, 0);
  t->target = type;
  debug_name_entry* n =
      add_to_namespace(model, &model->current_file->globals, name, DEBUG_OBJECT_TAG, DEBUG_LINKAGE_NONE);
  n->u.tag = t;
  t->name = n;
  return t;
}

// Makes a tagged placeholder for a type that is named but not described. Its body has size 0 and
// no class data or enum names, so code that reads klass or enum_names has to allow for null.
debug_type debug_make_undefined_type(debug_info_model* model, const char* name, debug_type_kind kind) {
  if (!name) return nullptr;
  switch (kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
    case DEBUG_KIND_ENUM:
      break;
    default:
      debug_error("debug_make_undefined_type: unsupported kind");
      return nullptr;
  }
  return debug_tag_type(model, name, make_type(model, kind, 0));
}

// Sets the size on this very record and does not follow names to the type beneath.
// debug_query_size uses the first non-zero size it meets, so a size set on a name takes precedence
// over its target's. Replacing one non-zero size by another gives a warning but still succeeds.
bool debug_set_type_size(debug_info_model*, debug_type type, unsigned size) {
  if (type->size != 0 && type->size != size)
    fprintf(stderr, _("Warning: changing type size from %d to %d\n"), int(type->size), int(size));
  type->size = size;
  return true;
}

// ---- Queries ----------------------------------------------------------------

debug_type debug_find_named_type(debug_info_model* model, const char* name) {
  if (!model->current_unit) {
    debug_error("debug_find_named_type: no current compilation unit");
    return nullptr;
  }
  // The search goes from the innermost block outwards, so an inner typedef hides an outer one of
  // the same name. After the blocks come the files of the current unit in list order, with no
  // preference for the current file.
  for (debug_block_record* b = model->current_block; b; b = b->parent) {
    if (!b->locals) continue;
    for (debug_name_entry* n = b->locals->list; n; n = n->next)
      if (n->kind == DEBUG_OBJECT_TYPE && strcmp(n->name, name) == 0) return n->u.type;
  }
  for (debug_file_record* f = model->current_unit->files; f; f = f->next) {
    if (!f->globals) continue;
    for (debug_name_entry* n = f->globals->list; n; n = n->next)
      if (n->kind == DEBUG_OBJECT_TYPE && strcmp(n->name, name) == 0) return n->u.type;
  }
  return nullptr;
}

// Searches the file scope of every unit, not just the current one, and returns the first match.
// The result is the tagged type itself, while kind is tested against what the tag finally stands
// for.
debug_type debug_lookup_tagged_type(debug_info_model* model, const char* name, debug_type_kind kind) {
  for (debug_unit_record* u = model->units; u; u = u->next) {
    for (debug_file_record* f = u->files; f; f = f->next) {
      if (!f->globals) continue;
      for (debug_name_entry* n = f->globals->list; n; n = n->next) {
        if (n->kind != DEBUG_OBJECT_TAG || strcmp(n->name, name) != 0) continue;
        // DEBUG_KIND_ILLEGAL means that the caller accepts whatever kind the tag has. The type is
        // not resolved in that case, so a tag with circular links can still be found.
        if (kind == DEBUG_KIND_ILLEGAL) return n->u.tag;
        debug_type real = debug_get_real_type(model, n->u.tag);
        if (real && real->kind == kind) return n->u.tag;
      }
    }
  }
  return nullptr;
}

namespace {

// The type's name after forward links (null when it has none); cycles end
// the search.
const char* type_name_of(debug_type type) {
  std::vector<debug_type> seen;
  while (type) {
    for (debug_type s : seen)
      if (s == type) return seen.front()->tag;  // a cycle of forwards
    seen.push_back(type);
    if (type->kind == DEBUG_KIND_INDIRECT) {
      // An unfilled link has no target to ask, so its own tag is the best name there is. It may be
      // null.
      if (!*type->slot) return type->tag;
      type = *type->slot;
      continue;
    }
    if (type->kind == DEBUG_KIND_NAMED || type->kind == DEBUG_KIND_TAGGED) return type->name->name;
    return nullptr;
  }
  return nullptr;
}

}  // namespace

// Strips forward links, typedef names and tags, but stops at pointers, const and the like. An
// unfilled forward link is returned as it is, so a caller may get a type of kind INDIRECT. Null
// comes back for a null type or a cycle.
debug_type debug_get_real_type(debug_info_model*, debug_type type) {
  debug_type start = type;
  std::vector<debug_type> seen;
  while (type) {
    debug_type next;
    switch (type->kind) {
      case DEBUG_KIND_INDIRECT:
        if (!*type->slot) return type;
        next = *type->slot;
        break;
      case DEBUG_KIND_NAMED:
      case DEBUG_KIND_TAGGED:
        next = type->target;
        break;
      default:
        return type;
    }
    // The current type is entered before next is tested, so a type that leads to itself is caught
    // on its first step. For A to B to A, seen holds A and B when next is A again, and the search
    // ends with a message.
    seen.push_back(type);
    for (debug_type s : seen) {
      if (s == next) {
        const char* name = type_name_of(start);
        fprintf(stderr, _("debug_get_real_type: circular debug information for %s\n"), name ? name : "");
        return nullptr;
      }
    }
    type = next;
  }
  return nullptr;
}

// Gives ILLEGAL for a null type and for circular links, and INDIRECT for a forward link that was
// never filled.
debug_type_kind debug_query_kind(debug_info_model* model, debug_type type) {
  if (!type) return DEBUG_KIND_ILLEGAL;
  debug_type real = debug_get_real_type(model, type);
  return real ? real->kind : DEBUG_KIND_ILLEGAL;
}

const char* debug_query_name(debug_info_model*, debug_type type) { return type_name_of(type); }

// Walks the links itself instead of using debug_get_real_type, because a size may sit on a name
// along the way. With a typedef of size 0 over an int of size 4 the answer is 4. Zero means
// unknown, which also covers unfilled links and cycles; no message is printed.
unsigned debug_query_size(debug_info_model*, debug_type type) {
  std::vector<debug_type> seen;
  while (type) {
    if (type->size != 0) return type->size;
    for (debug_type s : seen)
      if (s == type) return 0;
    seen.push_back(type);
    if (type->kind == DEBUG_KIND_INDIRECT)
      type = *type->slot;
    else if (type->kind == DEBUG_KIND_NAMED || type->kind == DEBUG_KIND_TAGGED)
      type = type->target;
    else
      return 0;
  }
  return 0;
}

debug_type debug_query_return_type(debug_info_model* model, debug_type type) {
  if (!type) return nullptr;
  debug_type real = debug_get_real_type(model, type);
  if (!real) return nullptr;
  if (real->kind == DEBUG_KIND_FUNCTION || real->kind == DEBUG_KIND_METHOD) return real->return_type;
  return nullptr;
}

// varargs is written just when the type is a function or method; otherwise the caller's variable
// keeps its old value. A null result can mean a wrong kind or a function without an argument list.
const debug_type* debug_query_parameter_types(debug_info_model* model, debug_type type, bool* varargs) {
  if (!type) return nullptr;
  debug_type real = debug_get_real_type(model, type);
  if (!real) return nullptr;
  if (real->kind == DEBUG_KIND_FUNCTION || real->kind == DEBUG_KIND_METHOD) {
    if (varargs) *varargs = real->varargs;
    return real->arg_types;
  }
  return nullptr;
}

// Answers for pointers, references, const and volatile. Arrays, sets, ranges and offsets also use
// target, but for them the result is null.
debug_type debug_query_target_type(debug_info_model* model, debug_type type) {
  if (!type) return nullptr;
  debug_type real = debug_get_real_type(model, type);
  if (!real) return nullptr;
  switch (real->kind) {
    case DEBUG_KIND_POINTER:
    case DEBUG_KIND_REFERENCE:
    case DEBUG_KIND_CONST:
    case DEBUG_KIND_VOLATILE:
      return real->target;
    default:
      return nullptr;
  }
}

const debug_field* debug_query_fields(debug_info_model* model, debug_type type) {
  if (!type) return nullptr;
  debug_type real = debug_get_real_type(model, type);
  if (!real) return nullptr;
  switch (real->kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
      return real->klass ? real->klass->fields : nullptr;
    default:
      return nullptr;
  }
}

debug_type debug_query_field_type(debug_info_model*, debug_field field) { return field ? field->type : nullptr; }

const char* debug_query_field_name(debug_info_model*, debug_field field) { return field ? field->name : nullptr; }

// A static member has no place in the object, so all ones is returned in place of a position. The
// size query below does the same, and 0 remains a valid position.
debug_vma debug_query_field_bit_position(debug_info_model*, debug_field field) {
  if (!field || field->is_static) return ~debug_vma(0);
  return field->bitpos;
}

debug_vma debug_query_field_bit_size(debug_info_model*, debug_field field) {
  if (!field || field->is_static) return ~debug_vma(0);
  return field->bitsize;
}

debug_visibility debug_query_field_visibility(debug_info_model*, debug_field field) {
  return field ? field->visibility : DEBUG_VISIBILITY_IGNORE;
}

const char* debug_query_field_physical_name(debug_info_model*, debug_field field) {
  if (!field || !field->is_static) return nullptr;
  return field->physname;
}

// ---- Comparison ---------------------------------------------------------------

namespace {

bool compare_type_records(debug_info_model* model, debug_type t1, debug_type t2);

// Compares two null-ended lists in step. A null list equals just another null list, not an empty
// one, and lists of different length fail at the end because one of them still has an entry.
bool same_arg_lists(debug_info_model* model, debug_type* a1, debug_type* a2) {
  if ((a1 == nullptr) != (a2 == nullptr)) return false;
  if (!a1) return true;
  for (; *a1 && *a2; ++a1, ++a2)
    if (!debug_types_equivalent(model, *a1, *a2)) return false;
  return *a1 == nullptr && *a2 == nullptr;
}

// Both types must have class data. The cheap tests on which parts are present come first; they
// also let the later sections check c1 alone before reading from c2.
bool same_class(debug_info_model* model, debug_type t1, debug_type t2) {
  debug_class_data* c1 = t1->klass;
  debug_class_data* c2 = t2->klass;
  if ((c1->fields == nullptr) != (c2->fields == nullptr) ||
      (c1->baseclasses == nullptr) != (c2->baseclasses == nullptr) ||
      (c1->methods == nullptr) != (c2->methods == nullptr) || (c1->vptrbase == nullptr) != (c2->vptrbase == nullptr))
    return false;
  if (c1->fields) {
    debug_field *pf1 = c1->fields, *pf2 = c2->fields;
    for (; *pf1 && *pf2; ++pf1, ++pf2) {
      debug_field f1 = *pf1, f2 = *pf2;
      if (strcmp(f1->name, f2->name) != 0 || f1->visibility != f2->visibility || f1->is_static != f2->is_static)
        return false;
      if (f1->is_static) {
        if (strcmp(f1->physname, f2->physname) != 0) return false;
      } else if (f1->bitpos != f2->bitpos || f1->bitsize != f2->bitsize) {
        return false;
      }
      // Field types are compared after names and tags are stripped, so fields declared through
      // different typedefs of the same type still match. Two unresolvable types both give null
      // here and count as equal.
      if (!debug_types_equivalent(model, debug_get_real_type(model, f1->type), debug_get_real_type(model, f2->type)))
        return false;
    }
    if (*pf1 || *pf2) return false;
  }
  // If both classes own their virtual table pointer, this asks for the pair that is being compared
  // already, and the compare_list check ends the recursion.
  if (c1->vptrbase && !debug_types_equivalent(model, c1->vptrbase, c2->vptrbase)) return false;
  if (c1->baseclasses) {
    debug_baseclass *pb1 = c1->baseclasses, *pb2 = c2->baseclasses;
    for (; *pb1 && *pb2; ++pb1, ++pb2) {
      debug_baseclass b1 = *pb1, b2 = *pb2;
      if (b1->bitpos != b2->bitpos || b1->is_virtual != b2->is_virtual || b1->visibility != b2->visibility ||
          !debug_types_equivalent(model, b1->type, b2->type))
        return false;
    }
    if (*pb1 || *pb2) return false;
  }
  if (c1->methods) {
    debug_method *pm1 = c1->methods, *pm2 = c2->methods;
    // Methods are compared by name and by whether they have variants. The variants themselves are
    // not looked into, so classes that differ just in a signature count as the same.
    for (; *pm1 && *pm2; ++pm1, ++pm2) {
      debug_method m1 = *pm1, m2 = *pm2;
      if (strcmp(m1->name, m2->name) != 0 || (m1->variants == nullptr) != (m2->variants == nullptr)) return false;
    }
    if (*pm1 || *pm2) return false;
  }
  return true;
}

// Compares two types already known to have the same kind and size, with forward links removed.
// Each case must look at everything its kind stores that matters for equality, because kinds
// without a case count as different.
bool compare_body(debug_info_model* model, debug_type t1, debug_type t2) {
  switch (t1->kind) {
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
      if (!t1->klass) return t2->klass == nullptr;
      if (!t2->klass) return false;
      // Ids above base_id come from the latest walk, where set_class_id gave one id to classes it
      // found equivalent, so equal ids settle the matter. Older ids are ignored.
      if (t1->klass->id > model->base_id && t1->klass->id == t2->klass->id) return true;
      return same_class(model, t1, t2);
    case DEBUG_KIND_ENUM: {
      if (!t1->enum_names) return t2->enum_names == nullptr;
      if (!t2->enum_names) return false;
      const char **n1 = t1->enum_names, **n2 = t2->enum_names;
      debug_signed_vma *v1 = t1->enum_values, *v2 = t2->enum_values;
      for (; *n1 && *n2; ++n1, ++n2, ++v1, ++v2)
        if (strcmp(*n1, *n2) != 0 || *v1 != *v2) return false;
      return *n1 == nullptr && *n2 == nullptr;
    }
    case DEBUG_KIND_POINTER:
    case DEBUG_KIND_REFERENCE:
    case DEBUG_KIND_CONST:
    case DEBUG_KIND_VOLATILE:
      return debug_types_equivalent(model, t1->target, t2->target);
    case DEBUG_KIND_FUNCTION:
      return t1->varargs == t2->varargs && debug_types_equivalent(model, t1->return_type, t2->return_type) &&
             same_arg_lists(model, t1->arg_types, t2->arg_types);
    case DEBUG_KIND_RANGE:
      return t1->lower == t2->lower && t1->upper == t2->upper && debug_types_equivalent(model, t1->target, t2->target);
    case DEBUG_KIND_ARRAY:
      return t1->lower == t2->lower && t1->upper == t2->upper && t1->flag == t2->flag &&
             debug_types_equivalent(model, t1->target, t2->target);
    case DEBUG_KIND_SET:
      return t1->flag == t2->flag && debug_types_equivalent(model, t1->target, t2->target);
    case DEBUG_KIND_OFFSET:
      return debug_types_equivalent(model, t1->domain, t2->domain) &&
             debug_types_equivalent(model, t1->target, t2->target);
    case DEBUG_KIND_METHOD:
      return t1->varargs == t2->varargs && debug_types_equivalent(model, t1->return_type, t2->return_type) &&
             debug_types_equivalent(model, t1->domain, t2->domain) &&
             same_arg_lists(model, t1->arg_types, t2->arg_types);
    case DEBUG_KIND_NAMED:
    case DEBUG_KIND_TAGGED:
      return strcmp(t1->name->name, t2->name->name) == 0 && debug_types_equivalent(model, t1->target, t2->target);
    default:
      return false;
  }
}

bool compare_type_records(debug_info_model* model, debug_type t1, debug_type t2) {
  // The counter bounds the chain of forward links, so a cycle ends as not equivalent instead of
  // looping. An unfilled link also gives false, but the early exit at t1 == t2 comes after it.
  for (int n = 0; t1->kind == DEBUG_KIND_INDIRECT; ++n) {
    t1 = *t1->slot;
    if (!t1 || n > max_walk_depth) return false;
  }
  for (int n = 0; t2->kind == DEBUG_KIND_INDIRECT; ++n) {
    t2 = *t2->slot;
    if (!t2 || n > max_walk_depth) return false;
  }
  if (t1 == t2) return true;
  // A typedef on one side and a tag on the other may name the same struct, so the typedef is
  // looked through and the tag is kept for the next round.
  if (t1->kind == DEBUG_KIND_NAMED && t2->kind == DEBUG_KIND_TAGGED)
    return debug_types_equivalent(model, t1->target, t2);
  if (t1->kind == DEBUG_KIND_TAGGED && t2->kind == DEBUG_KIND_NAMED)
    return debug_types_equivalent(model, t1, t2->target);
  if (t1->kind != t2->kind || t1->size != t2->size) return false;
  switch (t1->kind) {
    case DEBUG_KIND_VOID:
    case DEBUG_KIND_FLOAT:
    case DEBUG_KIND_COMPLEX:
    case DEBUG_KIND_BOOL:
      return true;
    case DEBUG_KIND_INT:
      return t1->is_unsigned == t2->is_unsigned;
    default:
      break;
  }
  // A pair met again inside its own comparison is taken as equal; a real difference will be found
  // by the outer call. With two copies of a struct node holding a pointer to node, the field leads
  // back to the same pair, and without this test the recursion would run to the depth limit and
  // answer false.
  for (compare_pair* p = model->compare_list; p; p = p->next)
    if (p->t1 == t1 && p->t2 == t2) return true;
  compare_pair top{model->compare_list, t1, t2};
  // top lives in this frame, so the list must be restored before returning; compare_body may push
  // further pairs but takes them off again.
  model->compare_list = &top;
  bool same = compare_body(model, t1, t2);
  model->compare_list = top.next;
  return same;
}

}  // namespace

// Structural equality, with null equal just to null. Nested types come back through here, so this
// is where depth is counted. The counter is shared with the write walk, so a comparison started
// deep inside a walk has that much less depth left.
bool debug_types_equivalent(debug_info_model* model, debug_type a, debug_type b) {
  if (!a) return b == nullptr;
  if (!b) return false;
  // Beyond this depth the types are taken as different: a hostile graph
  // cannot exhaust the stack.
  if (model->depth >= max_walk_depth) return false;
  ++model->depth;
  bool same = compare_type_records(model, a, b);
  --model->depth;
  return same;
}

// ---- The walk ---------------------------------------------------------------

namespace {

// Bundles what each walk function needs: the model with its marks and line position, the
// callbacks, and the opaque handle passed back to them.
struct Writer {
  debug_info_model* model;
  const debug_write_callbacks* fns;
  void* handle;
};

bool debug_write_type(Writer& w, debug_type type, debug_name_entry* name);

// Gives a class an id for this walk, sharing the id of an earlier class with the same kind, the
// same tag and an equivalent body. The caller must make sure that klass is not null.
bool set_class_id(debug_info_model* model, const char* tag, debug_type type) {
  debug_class_data* c = type->klass;
  // Already numbered in this walk. After a first walk that handed out 1 to 5, a second has base_id
  // 5, so an id of 3 is renewed and 6 is kept.
  if (c->id > model->base_id) return true;
  for (class_id_entry* l = model->id_list; l; l = l->next) {
    if (l->type->kind != type->kind) continue;
    if (!tag) {
      if (l->tag) continue;
    } else if (!l->tag || strcmp(l->tag, tag) != 0) {
      continue;
    }
    // Kind and tag are checked before this because the structural comparison is the expensive
    // part.
    if (debug_types_equivalent(model, l->type, type)) {
      c->id = l->type->klass->id;
      return true;
    }
  }
  ++model->class_id;
  c->id = model->class_id;
  auto* l = debug_model_new<class_id_entry>(model);
  l->type = type;
  l->tag = tag;
  l->next = model->id_list;
  model->id_list = l;
  return true;
}

bool is_struct_kind(debug_type_kind kind) {
  return kind == DEBUG_KIND_STRUCT || kind == DEBUG_KIND_UNION || kind == DEBUG_KIND_CLASS ||
         kind == DEBUG_KIND_UNION_CLASS;
}

// Reports the pending lines whose address lies below the given one, then stops, leaving the
// position for the next call. With lines at 0x10, 0x14 and 0x20, a call for 0x20 reports the first
// two. Lines are taken in recorded order, so one with a high address holds back those after it.
bool write_linenos(Writer& w, debug_vma address) {
  debug_info_model* m = w.model;
  while (m->write_lineno) {
    debug_lineno_record* l = m->write_lineno;
    while (m->write_lineno_index < 10) {
      unsigned i = m->write_lineno_index;
      // A free slot ends the record; control then moves on to the next record rather than ending
      // the whole search.
      if (l->linenos[i] == ~0ul) break;
      if (l->addrs[i] >= address) return true;
      if (!w.fns->lineno(w.handle, l->file->filename, l->linenos[i], l->addrs[i])) return false;
      ++m->write_lineno_index;
    }
    m->write_lineno = l->next;
    m->write_lineno_index = 0;
  }
  return true;
}

// Writes the full definition the first time a class record is met in a walk and a tag reference
// after that. Each field, base and method variant has its type written before the callback that
// uses it.
bool write_class_type(Writer& w, debug_type type, const char* tag) {
  debug_info_model* m = w.model;
  unsigned id = 0;
  debug_type vptrbase = nullptr;
  if (type->klass) {
    if (type->klass->id <= m->base_id && !set_class_id(m, tag, type)) return false;
    if (m->mark == type->klass->mark) return w.fns->tag_type(w.handle, tag, type->klass->id, type->kind);
    // The mark is set before the members are written. A class with a pointer to itself then meets
    // its own mark and is written as a reference instead of recursing.
    type->klass->mark = m->mark;
    id = type->klass->id;
    vptrbase = type->klass->vptrbase;
    // The class holding the virtual table pointer is written before start_class_type, which is
    // told of it by a flag. A class that owns the pointer is skipped, since its definition is just
    // starting.
    if (vptrbase && vptrbase != type && !debug_write_type(w, vptrbase, nullptr)) return false;
  }
  if (!w.fns->start_class_type(w.handle, tag, id, type->kind == DEBUG_KIND_CLASS, type->size, vptrbase != nullptr,
                               vptrbase == type))
    return false;
  if (type->klass) {
    if (type->klass->fields) {
      for (debug_field* pf = type->klass->fields; *pf; ++pf) {
        debug_field f = *pf;
        if (!debug_write_type(w, f->type, nullptr)) return false;
        if (f->is_static) {
          if (!w.fns->class_static_member(w.handle, f->name, f->physname, f->visibility)) return false;
        } else if (!w.fns->struct_field(w.handle, f->name, f->bitpos, f->bitsize, f->visibility)) {
          return false;
        }
      }
    }
    if (type->klass->baseclasses) {
      for (debug_baseclass* pb = type->klass->baseclasses; *pb; ++pb) {
        debug_baseclass b = *pb;
        if (!debug_write_type(w, b->type, nullptr) ||
            !w.fns->class_baseclass(w.handle, b->bitpos, b->is_virtual, b->visibility))
          return false;
      }
    }
    if (type->klass->methods) {
      for (debug_method* pm = type->klass->methods; *pm; ++pm) {
        debug_method method = *pm;
        if (!w.fns->class_start_method(w.handle, method->name)) return false;
        if (method->variants) {
          for (debug_method_variant* pv = method->variants; *pv; ++pv) {
            debug_method_variant v = *pv;
            // The context, if there is one, comes before the variant's type, and the last argument
            // of class_method_variant tells the receiver whether it was written.
            if (v->context && !debug_write_type(w, v->context, nullptr)) return false;
            if (!debug_write_type(w, v->type, nullptr)) return false;
            if (v->voffset != debug_static_voffset) {
              if (!w.fns->class_method_variant(w.handle, v->physname, v->visibility, v->constp, v->volatilep,
                                               v->voffset, v->context != nullptr))
                return false;
            } else if (!w.fns->class_static_method_variant(w.handle, v->physname, v->visibility, v->constp,
                                                           v->volatilep)) {
              return false;
            }
          }
        }
        if (!w.fns->class_end_method(w.handle)) return false;
      }
    }
  }
  return w.fns->end_class_type(w.handle);
}

// Writes the argument types in order and counts them. The count is -1 for a null list and 0 for an
// empty one, so the receiver can tell unknown arguments from none.
bool write_arg_types(Writer& w, debug_type* args, int* count) {
  *count = -1;
  if (!args) return true;
  *count = 0;
  for (; *args; ++args, ++*count)
    if (!debug_write_type(w, *args, nullptr)) return false;
  return true;
}

// Writes a type in postfix order: parts first, then the callback that combines them. A pointer to
// int gives int_type and then pointer_type, so a receiver can keep finished types on a stack. name
// is the entry being defined, or null when the type is merely used.
bool debug_write_type_body(Writer& w, debug_type type, debug_name_entry* name) {
  debug_info_model* m = w.model;
  const debug_write_callbacks* f = w.fns;
  void* h = w.handle;
  // Decides between definition and reference. A typedef is referred to by name once its entry was
  // written in this walk; before that its target is written out. A tagged type is written in full
  // just from its own entry, and elsewhere it becomes a tag reference with an id.
  if ((type->kind == DEBUG_KIND_NAMED || type->kind == DEBUG_KIND_TAGGED) &&
      (type->name->mark == m->mark || (type->kind == DEBUG_KIND_TAGGED && type->name != name))) {
    if (type->kind == DEBUG_KIND_NAMED) return f->typedef_type(h, type->name->name);
    debug_type real = debug_get_real_type(m, type);
    if (!real) return f->empty_type(h);
    unsigned id = 0;
    if (is_struct_kind(real->kind) && real->klass) {
      // The id is assigned even though the body may not have been written yet, so a reference
      // ahead of the definition carries the same id that the definition will use.
      if (real->klass->id <= m->base_id && !set_class_id(m, type->name->name, real)) return false;
      id = real->klass->id;
    }
    return f->tag_type(h, type->name->name, id, real->kind);
  }
  // Marked before the target is written, so a typedef whose target leads back to it is written by
  // name there instead of being expanded again.
  if (name) name->mark = m->mark;
  const char* tag = nullptr;
  // A name can arrive here with a plain body just from the TAGGED case below, which passes on the
  // tag's entry. That is how a struct, class or enum body learns its tag; an entry of another kind
  // means the model is inconsistent.
  if (name && type->kind != DEBUG_KIND_NAMED && type->kind != DEBUG_KIND_TAGGED) {
    if (name->kind != DEBUG_OBJECT_TAG) {
      debug_error("debug_write_type: illegal type encountered");
      return false;
    }
    tag = name->name;
  }
  int count;
  switch (type->kind) {
    case DEBUG_KIND_ILLEGAL:
      debug_error("debug_write_type: illegal type encountered");
      return false;
    case DEBUG_KIND_INDIRECT: {
      // Forward links are followed here: a cycle of them is an undefined
      // type like an unfilled one.
      std::vector<debug_type> seen;
      while (type->kind == DEBUG_KIND_INDIRECT) {
        for (debug_type s : seen)
          if (s == type) return f->empty_type(h);
        seen.push_back(type);
        if (!*type->slot) return f->empty_type(h);
        type = *type->slot;
      }
      // name is passed along so that a tagged type whose body is a forward link still gets its
      // tag.
      return debug_write_type(w, type, name);
    }
    case DEBUG_KIND_VOID:
      return f->void_type(h);
    case DEBUG_KIND_INT:
      return f->int_type(h, type->size, type->is_unsigned);
    case DEBUG_KIND_FLOAT:
      return f->float_type(h, type->size);
    case DEBUG_KIND_COMPLEX:
      return f->complex_type(h, type->size);
    case DEBUG_KIND_BOOL:
      return f->bool_type(h, type->size);
    case DEBUG_KIND_STRUCT:
    case DEBUG_KIND_UNION:
      if (type->klass) {
        // The id must be settled before the mark is tested, because the reference on the next line
        // reports it. Two equivalent structs with separate records share the id, yet each is
        // written in full once, as the mark belongs to the record.
        if (type->klass->id <= m->base_id && !set_class_id(m, tag, type)) return false;
        if (m->mark == type->klass->mark) return f->tag_type(h, tag, type->klass->id, type->kind);
        type->klass->mark = m->mark;
      }
      if (!f->start_struct_type(h, tag, type->klass ? type->klass->id : 0, type->kind == DEBUG_KIND_STRUCT, type->size))
        return false;
      if (type->klass && type->klass->fields) {
        for (debug_field* pf = type->klass->fields; *pf; ++pf) {
          if (!debug_write_type(w, (*pf)->type, nullptr) ||
              !f->struct_field(h, (*pf)->name, (*pf)->bitpos, (*pf)->bitsize, (*pf)->visibility))
            return false;
        }
      }
      return f->end_struct_type(h);
    case DEBUG_KIND_CLASS:
    case DEBUG_KIND_UNION_CLASS:
      return write_class_type(w, type, tag);
    case DEBUG_KIND_ENUM:
      // Values mean nothing without names to pair them with, so both are passed as null when the
      // constants are unknown.
      return f->enum_type(h, tag, type->enum_names, type->enum_names ? type->enum_values : nullptr);
    case DEBUG_KIND_POINTER:
      return debug_write_type(w, type->target, nullptr) && f->pointer_type(h);
    case DEBUG_KIND_FUNCTION:
      return debug_write_type(w, type->return_type, nullptr) && write_arg_types(w, type->arg_types, &count) &&
             f->function_type(h, count, type->varargs);
    case DEBUG_KIND_REFERENCE:
      return debug_write_type(w, type->target, nullptr) && f->reference_type(h);
    case DEBUG_KIND_RANGE:
      return debug_write_type(w, type->target, nullptr) && f->range_type(h, type->lower, type->upper);
    case DEBUG_KIND_ARRAY:
      return debug_write_type(w, type->target, nullptr) && debug_write_type(w, type->domain, nullptr) &&
             f->array_type(h, type->lower, type->upper, type->flag);
    case DEBUG_KIND_SET:
      return debug_write_type(w, type->target, nullptr) && f->set_type(h, type->flag);
    case DEBUG_KIND_OFFSET:
      // The base is written first and the target second; the receiver of offset_type has to take
      // them back in the reverse order.
      return debug_write_type(w, type->domain, nullptr) && debug_write_type(w, type->target, nullptr) &&
             f->offset_type(h);
    case DEBUG_KIND_METHOD:
      if (!debug_write_type(w, type->return_type, nullptr) || !write_arg_types(w, type->arg_types, &count))
        return false;
      // For a method the domain comes last, after the return type and arguments. method_type gets
      // a flag saying whether it is there.
      if (type->domain && !debug_write_type(w, type->domain, nullptr)) return false;
      return f->method_type(h, type->domain != nullptr, count, type->varargs);
    case DEBUG_KIND_CONST:
      return debug_write_type(w, type->target, nullptr) && f->const_type(h);
    case DEBUG_KIND_VOLATILE:
      return debug_write_type(w, type->target, nullptr) && f->volatile_type(h);
    case DEBUG_KIND_NAMED:
      // The typedef's entry is not passed on: its name belongs to the typedef and must not be
      // taken for a tag of the target.
      return debug_write_type(w, type->target, nullptr);
    case DEBUG_KIND_TAGGED:
      // Passing the type's own entry is what makes the target be written as the definition of this
      // tag.
      return debug_write_type(w, type->target, type->name);
  }
  // Kinds past the last are stopped in debug_write_type before they come here.
  return false;
}

// Entry point for each nested type; it guards the recursion and keeps depth balanced on success
// and failure alike. A null type is reported as empty, but types nested beyond the limit fail the
// whole walk, since a silent cut would leave the receiver with a wrong type.
bool debug_write_type(Writer& w, debug_type type, debug_name_entry* name) {
  if (!type) return w.fns->empty_type(w.handle);
  if (w.model->depth >= max_walk_depth) {
    debug_error("debug_write_type: types nested too deeply");
    return false;
  }
  // The model makes every type through its own constructors, so a kind past
  // the last is memory gone bad, not input: stop.
  internal_assert(type->kind <= DEBUG_KIND_TAGGED);
  ++w.model->depth;
  bool ok = debug_write_type_body(w, type, name);
  --w.model->depth;
  return ok;
}

bool write_name(Writer& w, debug_name_entry* n);

// Writes a block in address order: pending lines up to its start, its locals, its children, then
// the lines up to its end.
bool debug_write_block(Writer& w, debug_block_record* block) {
  if (w.model->depth >= max_walk_depth) {
    debug_error("debug_write_block: blocks nested too deeply");
    return false;
  }
  if (!write_linenos(w, block->start)) return false;
  // A nested block without locals is not announced, but its children and lines are still written.
  // The outermost block is always announced, so a function has at least one.
  bool shown = block->locals || !block->parent;
  if (shown && !w.fns->start_block(w.handle, block->start)) return false;
  if (block->locals)
    for (debug_name_entry* n = block->locals->list; n; n = n->next)
      if (!write_name(w, n)) return false;
  // Depth is raised around the children, so block nesting and type nesting draw on the same limit.
  // Locals are written before this, at the depth of the block itself.
  ++w.model->depth;
  for (debug_block_record* c = block->children; c; c = c->next) {
    if (!debug_write_block(w, c)) {
      --w.model->depth;
      return false;
    }
  }
  --w.model->depth;
  if (!write_linenos(w, block->end)) return false;
  return !shown || w.fns->end_block(w.handle, block->end);
}

// Lines that lie before the function are reported first, so they do not appear inside it. The
// return type is written before start_function and each parameter's type before
// function_parameter, in line with the postfix order of types.
bool write_function(Writer& w, const char* name, debug_object_linkage linkage, debug_function_record* function) {
  if (!write_linenos(w, function->blocks->start)) return false;
  if (!debug_write_type(w, function->return_type, nullptr)) return false;
  if (!w.fns->start_function(w.handle, name, linkage == DEBUG_LINKAGE_GLOBAL)) return false;
  for (debug_parameter_record* p = function->parameters; p; p = p->next)
    if (!debug_write_type(w, p->type, nullptr) || !w.fns->function_parameter(w.handle, p->name, p->kind, p->value))
      return false;
  for (debug_block_record* b = function->blocks; b; b = b->next)
    if (!debug_write_block(w, b)) return false;
  return w.fns->end_function(w.handle);
}

// Writes one entry, its type first and then the callback that names it. Typedefs and tags pass the
// entry itself, which asks for the definition; variables and typed constants pass null and so just
// use their type.
bool write_name(Writer& w, debug_name_entry* n) {
  switch (n->kind) {
    case DEBUG_OBJECT_TYPE:
      return debug_write_type(w, n->u.type, n) && w.fns->typdef(w.handle, n->name);
    case DEBUG_OBJECT_TAG:
      return debug_write_type(w, n->u.tag, n) && w.fns->tag(w.handle, n->name);
    case DEBUG_OBJECT_VARIABLE:
      return debug_write_type(w, n->u.variable->type, nullptr) &&
             w.fns->variable(w.handle, n->name, n->u.variable->kind, n->u.variable->value);
    case DEBUG_OBJECT_FUNCTION:
      return write_function(w, n->name, n->linkage, n->u.function);
    case DEBUG_OBJECT_INT_CONSTANT:
      return w.fns->int_constant(w.handle, n->name, n->u.int_constant);
    case DEBUG_OBJECT_FLOAT_CONSTANT:
      return w.fns->float_constant(w.handle, n->name, n->u.float_constant);
    case DEBUG_OBJECT_TYPED_CONSTANT:
      return debug_write_type(w, n->u.typed_constant->type, nullptr) &&
             w.fns->typed_constant(w.handle, n->name, n->u.typed_constant->value);
  }
  return false;
}

}  // namespace

// Runs through all units in recording order and stops at the first callback that returns false,
// leaving the output as far as it got. A model can be written repeatedly, as the steps below set
// aside the marks and ids of earlier walks.
bool debug_write_model(debug_info_model* model, const debug_write_callbacks* callbacks, void* handle) {
  Writer w{model, callbacks, handle};
  // Fresh records have mark 0, so the first walk must not use 0; otherwise each name and class
  // would pass as written already.
  ++model->mark;
  model->base_id = model->class_id;
  // Old entries are just dropped, as their memory belongs to the model. They must go, because
  // their ids are not above the new base_id.
  model->id_list = nullptr;
  model->depth = 0;
  for (debug_unit_record* u = model->units; u; u = u->next) {
    if (!callbacks->start_compilation_unit(handle, u->files->filename)) return false;
    model->write_lineno = u->linenos;
    model->write_lineno_index = 0;
    bool first = true;
    for (debug_file_record* f = u->files; f; f = f->next) {
      // The first file was already announced by start_compilation_unit, so start_source is called
      // from the second file on.
      if (!first && !callbacks->start_source(handle, f->filename)) return false;
      first = false;
      if (f->globals)
        for (debug_name_entry* n = f->globals->list; n; n = n->next)
          if (!write_name(w, n)) return false;
    }
    // Reports the lines that no function or block reached. The position is set anew for the next
    // unit, so lines still pending then would be lost.
    if (!write_linenos(w, ~debug_vma(0))) return false;
  }
  return true;
}

}  // namespace dumper
