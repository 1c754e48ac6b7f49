// Printer of the Itanium demangler: walks a demangle_node tree and hands the
// text to a sink in pieces of at most 255 characters.
//
// C++ declarator syntax prints a type inside out ("int (*)[5]", "void
// (*)(int)"), so modifiers (qualifiers, pointers, references, function
// qualifiers) go on a stack of pending entries that whatever prints the inner
// type may print in their proper place. Template parameters print the
// argument of the innermost template in scope, kept on a second stack.
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "utility/demangle/itanium-internal.h"
#include "utility/safe-ctype.h"

namespace {

// Bounds the native recursion of print_node, since each tree level costs several C++ stack frames.
// print_node tests it before descending and turns a deeper tree into a failed print.
constexpr int max_print_depth = 1024;
// Substitutions let a short name stand for a tree whose printing doubles
// with each reference. Real names print a few kilobytes; past these bounds a
// hostile name fails instead of hanging the caller.
constexpr long max_node_prints = 1L << 21;
// 1u << 22 is 4194304 characters, counted in append_char. Together with max_node_prints it covers
// both ways a small tree can blow up: many visits that print little, and few visits that print
// long names.
constexpr size_t max_output = 1u << 22;
// Bounds of the counting and pack-searching walks, for the same reason.
constexpr int max_walk_depth = max_print_depth + 8;
// A walk that runs into this limit just stops early. The counting walk then yields smaller arrays,
// and the pack search reports that it found no pack.
constexpr long max_walk_steps = 1L << 20;
constexpr long max_saved_templates = 1L << 16;

// One level of template scope, a linked list with the innermost template first. tmpl is a
// dn_template_instance node, so its right child is the argument list that parameter references
// index into. The entries pushed while printing are locals of the functions that push them and
// have to be unlinked before those functions return.
struct Print_template {
  Print_template* next;
  const demangle_node* tmpl;
};

// One pending modifier, innermost first along next. The entries are locals of the printing
// functions, linked through ps->modifiers, so each function must put the old list head back before
// it returns.
struct Print_modifier {
  Print_modifier* next;
  demangle_node* mod;
  // Set to 1 when something deeper in the tree has taken over this entry. The function that pushed
  // it looks at the flag afterwards and prints the modifier itself only if it is still 0.
  int printed;
  // The template scope in force when the entry was pushed. The modifier may be printed much later,
  // under another scope, and print_modifier_list switches back to this one so that parameters
  // inside it resolve as they would have at the push.
  Print_template* templates;
};

// Remembers the template scope in which a parameter node was first printed beneath a reference.
// container is compared by address, so it identifies one node of the tree and not an equal-looking
// one.
struct Saved_scope {
  const demangle_node* container;
  Print_template* templates;
};

// The chain of nodes now being printed, from the current one up to the root. print_reference
// searches it to tell a repeated visit from a recursive one.
struct Print_path {
  const demangle_node* node;
  Print_path* parent;
};

// Everything one print shares between its functions: the output buffer, the two stacks, the
// counters and the saved scopes. It lives for a single call of demangle_print_to_callback.
struct Print_state {
  char buf[256];
  size_t len = 0;
  // The last character appended, kept apart from buf so that it survives a flush. The spacing
  // decisions around '<', '>', '(' and '*' depend on it.
  char last_char = '\0';
  demangle_sink sink = nullptr;
  void* arg = nullptr;
  Print_template* templates = nullptr;
  Print_modifier* modifiers = nullptr;
  // Sticky: once set it stays set. print_node and print_node_contents then do nothing, so callers
  // can go on without checking after each call, though text appended directly may still reach the
  // sink.
  int failed = 0;
  int depth = 0;
  // Above zero while a lambda's parameter list is being printed. Template parameters there stand
  // for the lambda's own auto parameters, so they print as "auto:N" and are not looked up.
  int lambda_depth = 0;
  // Which element of an argument pack a template parameter prints. A negative value selects the
  // whole pack, which is how print_fold uses it.
  int pack_index = 0;
  // Goes up with each flush. print_list compares it together with len, because len alone could
  // come back to the same value after a flush although text was printed in between.
  size_t flush_count = 0;
  Print_path* path = nullptr;
  std::vector<Saved_scope> scopes;
  int next_scope = 0;
  // Storage for saved scope chains. Print_template pointers lead into this vector, so it must keep
  // its size once printing has begun; it is sized beforehand for that reason.
  std::vector<Print_template> copies;
  int next_copy = 0;
  // The template instance whose name or arguments are being printed. print_conversion needs it,
  // because the target type of a conversion operator may use that template's parameters before the
  // scope stack holds it.
  demangle_node* current_template = nullptr;
  long node_prints = 0;
  size_t total_output = 0;
};

void print_node(Print_state* ps, int opts, demangle_node* dc);
void print_modifier(Print_state* ps, int opts, demangle_node* mod);
void print_modifier_list(Print_state* ps, int opts, Print_modifier* mods, bool suffix);
void print_function_type(Print_state* ps, int opts, demangle_node* dc, Print_modifier* mods);
void print_array_type(Print_state* ps, int opts, demangle_node* dc, Print_modifier* mods);

// The sink receives a terminated string as well as its length. The terminator always has room
// because append_char lets len grow to 255 at most in the 256-byte buffer.
void flush(Print_state* ps) {
  ps->buf[ps->len] = '\0';
  ps->sink(ps->buf, ps->len, ps->arg);
  ps->len = 0;
  ++ps->flush_count;
}

void append_char(Print_state* ps, char c) {
  // The count goes up before the test and keeps going up after a failure, so once the limit is
  // passed each later character is dropped too.
  if (++ps->total_output > max_output) {
    ps->failed = 1;
    return;
  }
  // Flushing happens before the store and not after it, so a full buffer stays in place until
  // another character arrives. print_list relies on recent text still being in the buffer.
  if (ps->len == sizeof ps->buf - 1) flush(ps);
  ps->buf[ps->len++] = c;
  ps->last_char = c;
}

void append(Print_state* ps, const char* s, size_t n) {
  for (size_t i = 0; i < n; ++i) append_char(ps, s[i]);
}

void append(Print_state* ps, const char* s) { append(ps, s, strlen(s)); }

void append_number(Print_state* ps, long value) {
  char tmp[24];
  snprintf(tmp, sizeof tmp, "%d", static_cast<int>(value));
  append(ps, tmp);
}

bool is_kind(const demangle_node* n, demangle_node_kind k) { return n && n->kind == k; }

// Counts template instances and references to template parameters, which
// size the saved-scope and template-copy arrays.
void count_templates_and_scopes(const demangle_node* dc, long* templates, long* scopes, int depth, long* steps) {
  while (dc) {
    if (depth > max_walk_depth || ++*steps > max_walk_steps) return;
    switch (dc->kind) {
      // These kinds keep something other than two child pointers in the union, or have no children
      // to visit. Reading u.op from them would treat a name, a number or a table pointer as a
      // node.
      case dn_identifier:
      case dn_template_parameter_ref:
      case dn_function_parameter_ref:
      case dn_std_abbreviation:
      case dn_builtin:
      case dn_operator:
      case dn_character:
      case dn_number:
      case dn_unnamed_type:
        return;
      case dn_template_instance:
        ++*templates;
        break;
      case dn_lvalue_reference:
      case dn_rvalue_reference:
        // Only a reference directly over a template parameter takes a saved scope in
        // print_reference, so this is the one pattern that needs counting.
        if (is_kind(dc->u.op.left, dn_template_parameter_ref)) ++*scopes;
        break;
      case dn_constructor:
      case dn_destructor:
      case dn_vendor_operator:
        dc = dc->u.tagged.name;
        ++depth;
        continue;
      case dn_fixed_point:
        dc = dc->u.fixed.length;
        ++depth;
        continue;
      case dn_global_constructors:
      case dn_global_destructors:
        dc = dc->u.op.left;
        ++depth;
        continue;
      case dn_closure_type:
      case dn_default_argument_scope:
        dc = dc->u.numbered.node;
        ++depth;
        continue;
      default:
        break;
    }
    // A kind outside the enumeration says nothing about which union member is in use, so the walk
    // stops before it reads u.op.
    if (dc->kind < 0 || dc->kind >= demangle_node_kind_count) return;
    count_templates_and_scopes(dc->u.op.left, templates, scopes, depth + 1, steps);
    dc = dc->u.op.right;
    ++depth;
  }
}

// Follows right links i times and returns the left child there: for the list of <int, char, long>,
// i = 2 ends at long. Running off the end gives null, which the callers that print an argument
// turn into a failure.
demangle_node* nth_template_argument(demangle_node* list, long i) {
  if (!is_kind(list, dn_template_argument_list)) return nullptr;
  while (i > 0) {
    list = list->u.op.right;
    if (!is_kind(list, dn_template_argument_list)) return nullptr;
    --i;
  }
  return list->u.op.left;
}

demangle_node* lookup_template_argument(Print_state* ps, const demangle_node* param) {
  if (!ps->templates) {
    ps->failed = 1;
    return nullptr;
  }
  demangle_node* list = ps->templates->tmpl->u.op.right;
  // A negative index stands for the complete argument list and not for one argument, so the list
  // node itself is returned.
  if (param->u.number < 0) return list;
  return nth_template_argument(list, param->u.number);
}

// Finds the first template parameter below dc, left side first, whose argument is itself an
// argument list, and returns that list. A parameter bound to an ordinary argument ends its branch
// with null, and the search goes on in the sibling branches.
demangle_node* find_pack(Print_state* ps, demangle_node* dc, int depth, long* steps) {
  while (dc) {
    if (depth > max_walk_depth || ++*steps > max_walk_steps) return nullptr;
    switch (dc->kind) {
      case dn_template_parameter_ref: {
        demangle_node* a = lookup_template_argument(ps, dc);
        return is_kind(a, dn_template_argument_list) ? a : nullptr;
      }
      case dn_identifier:
      case dn_function_parameter_ref:
      case dn_std_abbreviation:
      case dn_builtin:
      case dn_fixed_point:
      case dn_operator:
      case dn_character:
      case dn_number:
      case dn_closure_type:
      case dn_default_argument_scope:
      case dn_unnamed_type:
      // A nested expansion consumes its own pack, so the search for the outer pack does not look
      // inside it.
      case dn_pack_expansion:
      case dn_abi_tagged:
        return nullptr;
      case dn_constructor:
      case dn_destructor:
      case dn_vendor_operator:
        dc = dc->u.tagged.name;
        ++depth;
        continue;
      default:
        break;
    }
    if (dc->kind < 0 || dc->kind >= demangle_node_kind_count) return nullptr;
    if (demangle_node* found = find_pack(ps, dc->u.op.left, depth + 1, steps)) return found;
    dc = dc->u.op.right;
    ++depth;
  }
  return nullptr;
}

demangle_node* find_argument_pack(Print_state* ps, demangle_node* dc) {
  long steps = 0;
  return find_pack(ps, dc, 0, &steps);
}

int pack_length(const demangle_node* pack) {
  int count = 0;
  // An empty pack is a list node without a left child, so testing that the node is a list is not
  // enough: the missing child ends the count at 0.
  for (; is_kind(pack, dn_template_argument_list) && pack->u.op.left; pack = pack->u.op.right) ++count;
  return count;
}

// Inside an expression an operator prints as its bare text, such as "+". Sending the same node
// through print_node would give "operator+".
void print_operator_text(Print_state* ps, int opts, demangle_node* op) {
  if (is_kind(op, dn_operator))
    append(ps, op->u.oper->name, op->u.oper->len);
  else
    print_node(ps, opts, op);
}

// Kinds that read as one unit go without parentheses and anything else is wrapped, so "a" stays
// "a" while a nested sum becomes "(a+b)". An argument list is wrapped as well, which is where a
// call gets its parentheses.
void print_subexpression(Print_state* ps, int opts, demangle_node* dc) {
  if (dc && (dc->kind == dn_identifier || dc->kind == dn_scoped_name || dc->kind == dn_braced_list ||
             dc->kind == dn_function_parameter_ref)) {
    print_node(ps, opts, dc);
    return;
  }
  append_char(ps, '(');
  print_node(ps, opts, dc);
  append_char(ps, ')');
}

void print_identifier(Print_state* ps, int opts, const demangle_node* dc) {
  const char* p = dc->u.name.text;
  const char* end = p + dc->u.name.length;
  if (!(opts & DEMANGLE_JAVA)) {
    append(ps, p, end - p);
    return;
  }
  // Java names carry characters outside identifiers as "__U<hex>_".
  while (p < end) {
    // For example "__U41_" gives 0x41, which prints as "A". An escape without its closing
    // underscore, or with a value of 256 or more, is copied through unchanged one character at a
    // time.
    if (end - p >= 4 && p[0] == '_' && p[1] == '_' && p[2] == 'U') {
      unsigned long value = 0;
      const char* q = p + 3;
      for (; q < end && hex_p(*q); ++q)
        if (value < 0x10000) value = value * 16 + hex_value(*q);
      if (q < end && *q == '_' && value < 256) {
        append_char(ps, static_cast<char>(value));
        p = q + 1;
        continue;
      }
    }
    append_char(ps, *p++);
  }
}

void print_scope_separator(Print_state* ps, int opts) { append(ps, (opts & DEMANGLE_JAVA) ? "." : "::"); }

void print_default_argument_scope(Print_state* ps, int opts, demangle_node* scope) {
  append(ps, "{default arg#");
  // The stored number counts from zero and the printed one from one, so 0 prints as "{default
  // arg#1}::".
  append_number(ps, scope->u.numbered.number + 1L);
  append(ps, "}::");
  print_node(ps, opts, scope->u.numbered.node);
}

// Lists are linked through the right child, so printing the right side prints the remaining
// elements through this same function. Whether a side printed anything is judged from the output
// position, since a non-null child may still be an empty pack.
void print_list(Print_state* ps, int opts, demangle_node* dc) {
  size_t start_len = ps->len, start_flushes = ps->flush_count;
  if (dc->u.op.left) print_node(ps, opts, dc->u.op.left);
  if (!dc->u.op.right) return;
  if (ps->flush_count == start_flushes && ps->len == start_len) {
    // Nothing before (an empty pack, an empty link): no separator either.
    print_node(ps, opts, dc->u.op.right);
    return;
  }
  // The separator may have to be taken back, and only text still in the buffer can be. With 254
  // characters stored, the comma would fill the buffer and the blank would force a flush between
  // the two; flushing first keeps them together.
  if (ps->len >= sizeof ps->buf - 2) flush(ps);
  char before = ps->last_char;
  append(ps, ", ");
  size_t len = ps->len, flushes = ps->flush_count;
  print_node(ps, opts, dc->u.op.right);
  if (ps->flush_count == flushes && ps->len == len) {
    // An empty pack printed nothing: take the separator back, and with it the
    // memory of its blank, so that "> >" still sees the '>'.
    ps->len -= 2;
    ps->last_char = before;
  }
}

void print_template_args_tail(Print_state* ps, int opts, demangle_node* args) {
  // A name ending in '<', as "operator<" does, gets a blank so that its argument list does not run
  // into it as "<<". In the same way a closing '>' after another one prints as "> >".
  if (ps->last_char == '<') append_char(ps, ' ');
  append_char(ps, '<');
  print_node(ps, opts, args);
  if (ps->last_char == '>') append_char(ps, ' ');
  append_char(ps, '>');
}

// Pushes an entry for MOD, prints INNER, and prints MOD's text unless the
// inner print already did, in its proper place.
void print_with_modifier(Print_state* ps, int opts, demangle_node* mod, demangle_node* inner) {
  // The entry records the current template scope along with the modifier. It is a local, which is
  // why the list head is reset before returning, whether or not the print succeeded.
  Print_modifier entry{ps->modifiers, mod, 0, ps->templates};
  ps->modifiers = &entry;
  print_node(ps, opts, inner);
  if (!entry.printed) print_modifier(ps, opts, mod);
  ps->modifiers = entry.next;
}

void print_reference(Print_state* ps, int opts, demangle_node* dc) {
  demangle_node* sub = dc->u.op.left;
  Print_template* replaced = nullptr;
  bool did_replace = false;
  // A parameter under a reference may come up again through a substitution, at a point where the
  // scope stack is different. Its scope is therefore saved at the first visit. Inside a lambda the
  // parameter prints as "auto:N", so there is no scope to save.
  if (ps->lambda_depth == 0 && is_kind(sub, dn_template_parameter_ref)) {
    Saved_scope* scope = nullptr;
    for (int i = 0; i < ps->next_scope; ++i)
      if (ps->scopes[i].container == sub) scope = &ps->scopes[i];
    if (!scope) {
      if (ps->next_scope >= static_cast<int>(ps->scopes.size())) {
        ps->failed = 1;
        return;
      }
      scope = &ps->scopes[ps->next_scope++];
      scope->container = sub;
      Print_template** tail = &scope->templates;
      *tail = nullptr;
      // The chain is copied node by node because the originals are locals of functions that will
      // have returned by the next visit. The tail pointer keeps the order, innermost template
      // first.
      for (Print_template* t = ps->templates; t; t = t->next) {
        if (ps->next_copy >= static_cast<int>(ps->copies.size())) {
          ps->failed = 1;
          return;
        }
        Print_template* copy = &ps->copies[ps->next_copy++];
        copy->tmpl = t->tmpl;
        copy->next = nullptr;
        *tail = copy;
        tail = &copy->next;
      }
    } else {
      // Seen before: unless it is being printed through itself, print it in
      // the template scope it had the first time.
      bool found = false;
      // The first path entry is dc itself, pushed by print_node, so dc counts only when it also
      // appears further up. In a recursive visit the current scope is the right one and the saved
      // scope is left alone.
      for (Print_path* p = ps->path; p && !found; p = p->parent)
        if (p->node == sub || (p != ps->path && p->node == dc)) found = true;
      if (!found) {
        replaced = ps->templates;
        did_replace = true;
        ps->templates = scope->templates;
      }
    }
    demangle_node* a = lookup_template_argument(ps, sub);
    // When the argument is a pack, the element chosen by pack_index is what gets referenced.
    // Taking the whole list here would hide whether that element is itself a reference, which the
    // collapsing below has to know.
    if (is_kind(a, dn_template_argument_list) && ps->pack_index >= 0) a = nth_template_argument(a, ps->pack_index);
    if (!a) {
      if (did_replace) ps->templates = replaced;
      ps->failed = 1;
      return;
    }
    sub = a;
  }
  // Reference collapsing: & & is &, && & is &, & && is &, only && && is &&.
  demangle_node* mod = dc;
  demangle_node* inner = sub;
  // With T = int&, T&& takes mod from the argument and prints "int&". With T = int&&, T& keeps dc
  // as mod, skips the argument's own && in the next branch and also prints "int&".
  if (sub && (sub->kind == dn_lvalue_reference || sub->kind == dc->kind)) {
    mod = sub;
    inner = sub->u.op.left;
  } else if (is_kind(sub, dn_rvalue_reference)) {
    inner = sub->u.op.left;
  }
  print_with_modifier(ps, opts, mod, inner);
  if (did_replace) ps->templates = replaced;
}

// Puts the name on the modifier stack and then prints the type, so a function type can place the
// name before its parameter list. For a const member function both the qualifier and the name are
// pushed; the name comes out before the parentheses and " const" after them.
void print_name_with_type(Print_state* ps, int opts, demangle_node* dc) {
  Print_modifier* hold = ps->modifiers;
  // Pending modifiers of the surroundings do not belong to this declaration. They are set aside
  // here and put back on both ways out.
  ps->modifiers = nullptr;
  Print_modifier entries[4];
  int i = 0;
  demangle_node* typed_name = dc->u.op.left;
  bool bad = false;
  while (typed_name) {
    if (i >= 4) {
      bad = true;
      break;
    }
    // The template scope is recorded before the owner template is pushed below, so the name prints
    // in the surrounding scope and the signature prints in the owner's.
    entries[i] = {ps->modifiers, typed_name, 0, ps->templates};
    ps->modifiers = &entries[i];
    ++i;
    if (!demangle_is_function_qualifier(typed_name->kind)) break;
    typed_name = typed_name->u.op.left;
  }
  if (!typed_name) bad = true;
  // The template whose arguments the signature's parameters refer to: the
  // typed name itself, or the function inside a local name.
  demangle_node* owner = typed_name;
  if (!bad && typed_name->kind == dn_local_name) {
    demangle_node* local = typed_name->u.op.right;
    if (is_kind(local, dn_default_argument_scope)) local = local->u.numbered.node;
    if (!local) bad = true;
    // Qualifiers on a function inside a local name belong after that inner function's parameter
    // list. They get entries here, and print_modifier_list skips over the same nodes when it
    // prints the local name, so they appear once.
    for (; !bad && demangle_is_function_qualifier(local->kind); local = local->u.op.left) {
      if (i >= 4) {
        bad = true;
        break;
      }
      // Beneath the typed name's entry, which stays on top.
      entries[i] = {entries[i - 1].next, local, 0, ps->templates};
      entries[i - 1].next = &entries[i];
      ++i;
      if (!local->u.op.left) bad = true;
    }
    if (!bad) owner = local;
  }
  if (bad) {
    ps->failed = 1;
    ps->modifiers = hold;
    return;
  }
  Print_template pushed;
  // With f<int> as owner, the first template parameter in the signature resolves to int. A name
  // that is not a template instance leaves the scope stack as it is.
  bool push = owner->kind == dn_template_instance;
  if (push) {
    pushed = {ps->templates, owner};
    ps->templates = &pushed;
  }
  print_node(ps, opts, dc->u.op.right);
  if (push) ps->templates = pushed.next;
  // A type that is not a function, such as that of a variable, does not look at the stack, so its
  // entries are still unprinted here. They follow the type after a blank, as in "int x".
  while (i > 0) {
    --i;
    if (!entries[i].printed) {
      append_char(ps, ' ');
      print_modifier(ps, opts, entries[i].mod);
    }
  }
  ps->modifiers = hold;
}

void print_function(Print_state* ps, int opts, demangle_node* dc) {
  // The two return-type flags apply to this function only. Without the mask, a function type among
  // the parameters would lose or move its own return type too.
  int inner = opts & ~(DEMANGLE_RETURN_POSTFIX | DEMANGLE_RETURN_DROP);
  demangle_node* return_type = dc->u.op.left;
  if (opts & DEMANGLE_RETURN_POSTFIX) {
    print_function_type(ps, inner, dc, ps->modifiers);
    if (return_type) print_node(ps, inner, return_type);
  } else if (return_type && !(opts & DEMANGLE_RETURN_DROP)) {
    // The function itself is pending while its return type prints. If f takes char and returns a
    // pointer to a function from long to int, the inner function type finds the '*' and then this
    // entry, and the result is "int (*f(char))(long)".
    Print_modifier entry{ps->modifiers, dc, 0, ps->templates};
    ps->modifiers = &entry;
    print_node(ps, inner, return_type);
    ps->modifiers = entry.next;
    // A return type that is itself a pointer to function has printed the
    // whole declarator around this one.
    if (entry.printed) return;
    append_char(ps, ' ');
    print_function_type(ps, inner, dc, ps->modifiers);
  } else {
    print_function_type(ps, inner, dc, ps->modifiers);
  }
}

void print_array(Print_state* ps, int opts, demangle_node* dc) {
  Print_modifier* hold = ps->modifiers;
  Print_modifier self{hold, dc, 0, ps->templates};
  ps->modifiers = &self;
  // Qualifiers of an array qualify its elements: "const int [5]".
  Print_modifier copies[3];
  int n = 0;
  for (Print_modifier* p = hold; p; p = p->next) {
    // Only the unbroken run of cv-qualifiers directly around the array moves to the elements.
    // Behind a pointer, for instance, a qualifier belongs to the pointer's own level, so the scan
    // stops there.
    demangle_node_kind k = p->mod->kind;
    if (k != dn_restrict && k != dn_volatile && k != dn_const) break;
    if (p->printed) continue;
    if (n >= 3) {
      ps->failed = 1;
      ps->modifiers = hold;
      return;
    }
    // The qualifiers are copied and not relinked, so the list held by the callers keeps its shape.
    // Marking the original as printed keeps its owner from printing it a second time after the
    // array.
    copies[n] = *p;
    copies[n].next = ps->modifiers;
    ps->modifiers = &copies[n];
    p->printed = 1;
    ++n;
  }
  print_node(ps, opts, dc->u.op.right);
  ps->modifiers = hold;
  // For int[2][3] the inner array finds this entry and prints both bounds, giving "int [2][3]", so
  // nothing is left to do here.
  if (self.printed) return;
  while (n > 0) {
    --n;
    if (!copies[n].printed) print_modifier(ps, opts, copies[n].mod);
  }
  print_array_type(ps, opts, dc, ps->modifiers);
}

void print_template_instance(Print_state* ps, int opts, demangle_node* dc) {
  Print_modifier* hold = ps->modifiers;
  demangle_node* hold_current = ps->current_template;
  // Modifiers waiting outside must not end up inside the name or its arguments, so they are hidden
  // until the closing '>' is out.
  ps->modifiers = nullptr;
  ps->current_template = dc;
  demangle_node* name = dc->u.op.left;
  if ((opts & DEMANGLE_JAVA) && is_kind(name, dn_identifier) && name->u.name.length == 6 &&
      memcmp(name->u.name.text, "JArray", 6) == 0) {
    // In Java style an array class is written as its element type followed by brackets: JArray
    // with the argument int prints as "int[]".
    print_node(ps, opts, dc->u.op.right);
    append(ps, "[]");
  } else {
    print_node(ps, opts, name);
    print_template_args_tail(ps, opts, dc->u.op.right);
  }
  ps->current_template = hold_current;
  ps->modifiers = hold;
}

void print_template_param(Print_state* ps, int opts, demangle_node* dc) {
  if (ps->lambda_depth > 0) {
    append(ps, "auto:");
    append_number(ps, dc->u.number + 1);
    return;
  }
  demangle_node* a = lookup_template_argument(ps, dc);
  if (is_kind(a, dn_template_argument_list) && ps->pack_index >= 0) a = nth_template_argument(a, ps->pack_index);
  if (!a) {
    ps->failed = 1;
    return;
  }
  // The argument was written in the scope that encloses its template.
  Print_template* hold = ps->templates;
  // Without this step, an argument that itself names a template parameter would be looked up in
  // the same list again and could refer to itself. The lookup above fails when there is no scope,
  // so hold is not null at this point.
  ps->templates = hold->next;
  print_node(ps, opts, a);
  ps->templates = hold;
}

void print_conversion(Print_state* ps, int opts, demangle_node* dc) {
  append(ps, "operator ");
  demangle_node* type = dc->u.op.left;
  if (!type) {
    ps->failed = 1;
    return;
  }
  // The target type is written in the scope of the operator's own template
  // arguments: its template parameters, in its name and in its arguments
  // alike, stand for those.
  Print_template pushed;
  // Outside a template instance there is no current template, and the type prints in the scope
  // already in force.
  bool push = ps->current_template != nullptr;
  if (push) {
    pushed = {ps->templates, ps->current_template};
    ps->templates = &pushed;
  }
  print_node(ps, opts, type);
  if (push) ps->templates = pushed.next;
}

void print_pack_expansion(Print_state* ps, int opts, demangle_node* dc) {
  demangle_node* pattern = dc->u.op.left;
  // A pattern without a bound pack cannot be expanded, so it prints once, followed by "...".
  // Otherwise the pattern prints once per element, and an empty pack prints nothing, which
  // print_list notices in order to drop the separator.
  demangle_node* pack = find_argument_pack(ps, pattern);
  if (!pack) {
    print_subexpression(ps, opts, pattern);
    append(ps, "...");
    return;
  }
  int n = pack_length(pack);
  for (int i = 0; i < n && !ps->failed; ++i) {
    ps->pack_index = i;
    print_node(ps, opts, pattern);
    if (i < n - 1) append(ps, ", ");
  }
}

// Returns false, having printed nothing, when the operator is not a fold, and the caller carries
// on with its ordinary form. The folded operator is the first operand here. For '+' and function
// parameter 1, code "fl" prints "(...+{parm#1})" and "fr" prints "({parm#1}+...)".
bool print_fold(Print_state* ps, int opts, demangle_node* dc) {
  demangle_node* op = dc->u.op.left;
  if (!is_kind(op, dn_operator) || op->u.oper->code[0] != 'f') return false;
  demangle_node *p, *x, *y = nullptr;
  if (dc->kind == dn_binary_expr) {
    p = dc->u.op.right->u.op.left;
    x = dc->u.op.right->u.op.right;
  } else {
    p = dc->u.op.right->u.op.left;
    x = dc->u.op.right->u.op.right->u.op.left;
    y = dc->u.op.right->u.op.right->u.op.right;
  }
  int hold = ps->pack_index;
  // A fold shows its pack unexpanded, so element selection is switched off. The old index is put
  // back because the fold may sit inside a pack expansion that is still counting through its
  // elements.
  ps->pack_index = -1;
  switch (op->u.oper->code[1]) {
    case 'l':
      append(ps, "(...");
      print_operator_text(ps, opts, p);
      print_subexpression(ps, opts, x);
      append_char(ps, ')');
      break;
    case 'r':
      append_char(ps, '(');
      print_subexpression(ps, opts, x);
      print_operator_text(ps, opts, p);
      append(ps, "...)");
      break;
    case 'L':
    case 'R':
      append_char(ps, '(');
      print_subexpression(ps, opts, x);
      print_operator_text(ps, opts, p);
      append(ps, "...");
      print_operator_text(ps, opts, p);
      print_subexpression(ps, opts, y);
      append_char(ps, ')');
      break;
    default:
      ps->failed = 1;
      break;
  }
  ps->pack_index = hold;
  return true;
}

void print_unary(Print_state* ps, int opts, demangle_node* dc) {
  demangle_node* op = dc->u.op.left;
  demangle_node* operand = dc->u.op.right;
  if (!op || !operand) {
    ps->failed = 1;
    return;
  }
  if (op->kind == dn_operator) {
    if (demangle_is_operator_code(op, "ad") && operand->kind == dn_name_with_type &&
        is_kind(operand->u.op.left, dn_scoped_name) && is_kind(operand->u.op.right, dn_function)) {
      // &A::f names the member function, not a call signature.
      operand = operand->u.op.left;
    } else if (operand->kind == dn_binary_operands) {
      print_subexpression(ps, opts, operand->u.op.left);
      print_operator_text(ps, opts, op);
      return;
    }
  }
  // The number of elements prints in place of the expression: over a pack of three types the
  // output is "3". If no pack is found the count is 0.
  if (demangle_is_operator_code(op, "sZ")) {
    append_number(ps, pack_length(find_argument_pack(ps, operand)));
    return;
  }
  if (demangle_is_operator_code(op, "sP")) {
    long count = 0;
    // The operand here is a written argument list, where plain arguments count as one and each
    // expansion counts as the length of its pack. Two plain arguments and an expansion over three
    // elements give 5.
    for (demangle_node* a = operand; is_kind(a, dn_template_argument_list) && a->u.op.left; a = a->u.op.right) {
      if (a->u.op.left->kind == dn_pack_expansion)
        count += pack_length(find_argument_pack(ps, a->u.op.left->u.op.left));
      else
        ++count;
    }
    append_number(ps, count);
    return;
  }
  if (op->kind == dn_cast_operator) {
    append_char(ps, '(');
    print_node(ps, opts, op->u.op.left);
    append_char(ps, ')');
  } else {
    print_operator_text(ps, opts, op);
  }
  if (demangle_is_operator_code(op, "gs")) {
    print_node(ps, opts, operand);
  } else if (demangle_is_operator_code(op, "st") || demangle_is_operator_code(op, "at") ||
             demangle_is_operator_code(op, "ti")) {
    append_char(ps, '(');
    print_node(ps, opts, operand);
    append_char(ps, ')');
  } else {
    print_subexpression(ps, opts, operand);
  }
}

void print_binary(Print_state* ps, int opts, demangle_node* dc) {
  demangle_node* op = dc->u.op.left;
  demangle_node* operands = dc->u.op.right;
  if (!op || !is_kind(operands, dn_binary_operands)) {
    ps->failed = 1;
    return;
  }
  demangle_node* first = operands->u.op.left;
  demangle_node* second = operands->u.op.right;
  // The named casts put a type between angle brackets and the operand in parentheses, which fits
  // neither the infix layout below nor print_subexpression, so they are printed in full here.
  if (demangle_is_operator_code(op, "dc") || demangle_is_operator_code(op, "sc") ||
      demangle_is_operator_code(op, "cc") || demangle_is_operator_code(op, "rc")) {
    print_operator_text(ps, opts, op);
    append_char(ps, '<');
    print_node(ps, opts, first);
    append(ps, ">(");
    print_node(ps, opts, second);
    append_char(ps, ')');
    return;
  }
  if (print_fold(ps, opts, dc)) return;
  // "(a>b)" keeps a '>' inside template arguments from closing them.
  bool paren = op->kind == dn_operator && op->u.oper->len == 1 && op->u.oper->name[0] == '>';
  if (paren) append_char(ps, '(');
  bool call = demangle_is_operator_code(op, "cl");
  // The callee may carry its signature. Just its name prints, so the parameter types do not appear
  // between the name and the call's arguments.
  if (call && is_kind(first, dn_name_with_type)) {
    if (!is_kind(first->u.op.right, dn_function)) {
      ps->failed = 1;
      return;
    }
    print_subexpression(ps, opts, first->u.op.left);
  } else {
    print_subexpression(ps, opts, first);
  }
  if (demangle_is_operator_code(op, "ix")) {
    append_char(ps, '[');
    print_node(ps, opts, second);
    append_char(ps, ']');
  } else {
    // A call has no operator text of its own; the parentheses come from print_subexpression
    // wrapping the argument list.
    if (!call) print_operator_text(ps, opts, op);
    print_subexpression(ps, opts, second);
  }
  if (paren) append_char(ps, ')');
}

void print_ternary(Print_state* ps, int opts, demangle_node* dc) {
  demangle_node* op = dc->u.op.left;
  demangle_node* operands = dc->u.op.right;
  if (!op || !is_kind(operands, dn_ternary_operands) || !is_kind(operands->u.op.right, dn_ternary_operands_tail)) {
    ps->failed = 1;
    return;
  }
  // The operand shape has been checked by now, which print_fold depends on, since it follows the
  // operand links without testing them.
  if (print_fold(ps, opts, dc)) return;
  demangle_node* first = operands->u.op.left;
  demangle_node* second = operands->u.op.right->u.op.left;
  demangle_node* third = operands->u.op.right->u.op.right;
  if (demangle_is_operator_code(op, "qu")) {
    print_subexpression(ps, opts, first);
    print_operator_text(ps, opts, op);
    print_subexpression(ps, opts, second);
    append(ps, " : ");
    print_subexpression(ps, opts, third);
    return;
  }
  append(ps, "new ");
  // The placement arguments are a list node that is present even when empty, so its left child
  // decides whether there is anything to print.
  if (first && first->u.op.left) {
    print_subexpression(ps, opts, first);
    append_char(ps, ' ');
  }
  print_node(ps, opts, second);
  if (third) print_subexpression(ps, opts, third);
}

void print_literal(Print_state* ps, int opts, demangle_node* dc) {
  demangle_node* type = dc->u.op.left;
  demangle_node* value = dc->u.op.right;
  bool negative = dc->kind == dn_negative_literal;
  demangle_literal_style style = LS_PLAIN;
  if (is_kind(type, dn_builtin)) {
    style = type->u.builtin->print;
    if (style >= LS_INT && style <= LS_UNSIGNED_LONG_LONG && is_kind(value, dn_identifier)) {
      // Indexed by the distance from LS_INT, so the order has to match the enumeration's. An
      // unsigned long 5 prints as "5ul" and a negative int 5 as "-5", without a cast in front.
      static const char* const suffixes[] = {"", "u", "l", "ul", "ll", "ull"};
      if (negative) append_char(ps, '-');
      print_node(ps, opts, value);
      append(ps, suffixes[style - LS_INT]);
      return;
    }
    // Only the one-character values 0 and 1 become words. Any other bool value falls through to
    // the cast form, such as "(bool)2".
    if (style == LS_BOOL && !negative && is_kind(value, dn_identifier) && value->u.name.length == 1 &&
        (value->u.name.text[0] == '0' || value->u.name.text[0] == '1')) {
      append(ps, value->u.name.text[0] == '0' ? "false" : "true");
      return;
    }
  }
  append_char(ps, '(');
  print_node(ps, opts, type);
  append_char(ps, ')');
  if (negative) append_char(ps, '-');
  // Brackets set the value of a floating literal apart, because it prints as the raw text from the
  // tree and not as a decimal number.
  if (style == LS_FLOAT) append_char(ps, '[');
  print_node(ps, opts, value);
  if (style == LS_FLOAT) append_char(ps, ']');
}

void print_prefixed(Print_state* ps, int opts, const char* text, demangle_node* node) {
  append(ps, text);
  print_node(ps, opts, node);
}

void print_node_contents(Print_state* ps, int opts, demangle_node* dc) {
  if (ps->failed) return;
  // Read for each kind alike, but meaningful only for kinds that store two children. The cases for
  // names, numbers, operators and the like use their own union member and leave these two alone.
  demangle_node* left = dc->u.op.left;
  demangle_node* right = dc->u.op.right;
  switch (dc->kind) {
    case dn_identifier:
      print_identifier(ps, opts, dc);
      return;
    case dn_scoped_name:
    case dn_local_name:
      print_node(ps, opts, left);
      print_scope_separator(ps, opts);
      if (is_kind(right, dn_default_argument_scope))
        print_default_argument_scope(ps, opts, right);
      else
        print_node(ps, opts, right);
      return;
    case dn_name_with_type:
      print_name_with_type(ps, opts, dc);
      return;
    case dn_template_instance:
      print_template_instance(ps, opts, dc);
      return;
    case dn_template_parameter_ref:
      print_template_param(ps, opts, dc);
      return;
    case dn_function_parameter_ref:
      if (dc->u.number == 0) {
        append(ps, "this");
      } else {
        append(ps, "{parm#");
        append_number(ps, dc->u.number);
        append_char(ps, '}');
      }
      return;
    case dn_constructor:
      print_node(ps, opts, dc->u.tagged.name);
      return;
    case dn_destructor:
      append_char(ps, '~');
      print_node(ps, opts, dc->u.tagged.name);
      return;
    case dn_vtable_of:
      print_prefixed(ps, opts, "vtable for ", left);
      return;
    case dn_vtt_of:
      print_prefixed(ps, opts, "VTT for ", left);
      return;
    case dn_construction_vtable_of:
      print_prefixed(ps, opts, "construction vtable for ", left);
      print_prefixed(ps, opts, "-in-", right);
      return;
    case dn_typeinfo_of:
      print_prefixed(ps, opts, "typeinfo for ", left);
      return;
    case dn_typeinfo_name_of:
      print_prefixed(ps, opts, "typeinfo name for ", left);
      return;
    case dn_typeinfo_function_of:
      print_prefixed(ps, opts, "typeinfo fn for ", left);
      return;
    case dn_nonvirtual_thunk:
      print_prefixed(ps, opts, "non-virtual thunk to ", left);
      return;
    case dn_virtual_thunk:
      print_prefixed(ps, opts, "virtual thunk to ", left);
      return;
    case dn_covariant_thunk:
      print_prefixed(ps, opts, "covariant return thunk to ", left);
      return;
    case dn_java_class_of:
      print_prefixed(ps, opts, "java Class for ", left);
      return;
    case dn_guard_variable:
      print_prefixed(ps, opts, "guard variable for ", left);
      return;
    case dn_tls_init_function:
      print_prefixed(ps, opts, "TLS init function for ", left);
      return;
    case dn_tls_wrapper_function:
      print_prefixed(ps, opts, "TLS wrapper function for ", left);
      return;
    case dn_reference_temporary:
      print_prefixed(ps, opts, "reference temporary #", right);
      print_prefixed(ps, opts, " for ", left);
      return;
    case dn_hidden_alias:
      print_prefixed(ps, opts, "hidden alias for ", left);
      return;
    case dn_std_abbreviation:
      append(ps, dc->u.name.text, dc->u.name.length);
      return;
    case dn_restrict:
    case dn_volatile:
    case dn_const:
      for (Print_modifier* m = ps->modifiers; m; m = m->next) {
        // Entries already printed are passed over. The first pending entry that is not a
        // cv-qualifier ends the search, because a qualifier beyond it applies to another level of
        // the type.
        if (m->printed) continue;
        demangle_node_kind k = m->mod->kind;
        if (k != dn_restrict && k != dn_volatile && k != dn_const) break;
        if (k == dc->kind) {
          // An enclosing array has taken this qualifier already.
          print_node(ps, opts, left);
          return;
        }
      }
      print_with_modifier(ps, opts, dc, left);
      return;
    case dn_restrict_this:
    case dn_volatile_this:
    case dn_const_this:
    case dn_lvalue_ref_qualifier:
    case dn_rvalue_ref_qualifier:
    case dn_vendor_qualifier:
    case dn_pointer:
    case dn_complex:
    case dn_imaginary:
    case dn_transaction_safe:
    case dn_noexcept:
    case dn_throw_spec:
      print_with_modifier(ps, opts, dc, left);
      return;
    case dn_lvalue_reference:
    case dn_rvalue_reference:
      print_reference(ps, opts, dc);
      return;
    case dn_builtin:
      if (opts & DEMANGLE_JAVA)
        append(ps, dc->u.builtin->java_name, dc->u.builtin->java_len);
      else
        append(ps, dc->u.builtin->name, dc->u.builtin->len);
      return;
    case dn_vendor_builtin:
      print_node(ps, opts, left);
      return;
    case dn_function:
      print_function(ps, opts, dc);
      return;
    case dn_array:
      print_array(ps, opts, dc);
      return;
    case dn_member_pointer:
    case dn_vector: {
      // Like print_with_modifier, but the inner type of these two kinds is the right child; the
      // left child holds the class or the vector size, which print_modifier prints.
      Print_modifier entry{ps->modifiers, dc, 0, ps->templates};
      ps->modifiers = &entry;
      print_node(ps, opts, right);
      if (!entry.printed) print_modifier(ps, opts, dc);
      ps->modifiers = entry.next;
      return;
    }
    case dn_fixed_point:
      if (dc->u.fixed.sat) append(ps, "_Sat ");
      // Plain int is the default length and stays unwritten, giving "_Fract"; another length type
      // prints in front, as in "short _Fract". The entry is compared by its address in the builtin
      // table.
      if (!is_kind(dc->u.fixed.length, dn_builtin) ||
          dc->u.fixed.length->u.builtin != &cplus_demangle_builtin_types['i' - 'a']) {
        print_node(ps, opts, dc->u.fixed.length);
        append_char(ps, ' ');
      }
      append(ps, dc->u.fixed.accum ? "_Accum" : "_Fract");
      return;
    case dn_parameter_list:
    case dn_template_argument_list:
      print_list(ps, opts, dc);
      return;
    case dn_braced_list:
      if (left) print_node(ps, opts, left);
      append_char(ps, '{');
      print_node(ps, opts, right);
      append_char(ps, '}');
      return;
    case dn_operator: {
      const demangle_operator_info* op = dc->u.oper;
      append(ps, "operator");
      // A word operator needs a blank, as in "operator new", while a symbol follows directly, as
      // in "operator+". A trailing blank in the table's name is cut off here, but
      // print_operator_text keeps it for use in expressions.
      if (ISLOWER(op->name[0])) append_char(ps, ' ');
      size_t len = op->len;
      if (len > 0 && op->name[len - 1] == ' ') --len;
      append(ps, op->name, len);
      return;
    }
    case dn_vendor_operator:
      print_prefixed(ps, opts, "operator ", dc->u.tagged.name);
      return;
    case dn_conversion_operator:
      print_conversion(ps, opts, dc);
      return;
    case dn_nullary_expr:
      print_operator_text(ps, opts, left);
      return;
    case dn_unary_expr:
      print_unary(ps, opts, dc);
      return;
    case dn_binary_expr:
      print_binary(ps, opts, dc);
      return;
    case dn_ternary_expr:
      print_ternary(ps, opts, dc);
      return;
    case dn_literal:
    case dn_negative_literal:
      print_literal(ps, opts, dc);
      return;
    case dn_java_resource:
      print_prefixed(ps, opts, "java resource ", left);
      return;
    case dn_concatenation:
      print_node(ps, opts, left);
      print_node(ps, opts, right);
      return;
    case dn_character:
      append_char(ps, static_cast<char>(dc->u.character));
      return;
    case dn_number:
      append_number(ps, dc->u.number);
      return;
    case dn_decltype:
      print_prefixed(ps, opts, "decltype (", left);
      append_char(ps, ')');
      return;
    case dn_global_constructors:
      print_prefixed(ps, opts, "global constructors keyed to ", left);
      return;
    case dn_global_destructors:
      print_prefixed(ps, opts, "global destructors keyed to ", left);
      return;
    case dn_closure_type:
      append(ps, "{lambda(");
      // Raised just for the parameter list, and counted rather than flagged so that a lambda
      // inside another one's parameters does not end the state early.
      ++ps->lambda_depth;
      print_node(ps, opts, dc->u.numbered.node);
      --ps->lambda_depth;
      append(ps, ")#");
      append_number(ps, dc->u.numbered.number + 1L);
      append_char(ps, '}');
      return;
    case dn_unnamed_type:
      append(ps, "{unnamed type#");
      append_number(ps, dc->u.number + 1);
      append_char(ps, '}');
      return;
    case dn_transaction_clone:
      print_prefixed(ps, opts, "transaction clone for ", left);
      return;
    case dn_nontransaction_clone:
      print_prefixed(ps, opts, "non-transaction clone for ", left);
      return;
    case dn_pack_expansion:
      print_pack_expansion(ps, opts, dc);
      return;
    case dn_abi_tagged:
      print_node(ps, opts, left);
      print_prefixed(ps, opts, "[abi:", right);
      append_char(ps, ']');
      return;
    case dn_clone_suffix:
      print_node(ps, opts, left);
      print_prefixed(ps, opts, " [clone ", right);
      append_char(ps, ']');
      return;
    default:
      // Cast operators, operand pairs and default-argument scopes print only
      // inside the nodes that hold them.
      ps->failed = 1;
      return;
  }
}

void print_node(Print_state* ps, int opts, demangle_node* dc) {
  // A node may be active at most twice along the current path. Substitutions can legitimately lead
  // back to a node once, but a third entry means the tree refers to itself without end, and the
  // print fails.
  if (!dc || dc->print_count >= 2 || ps->depth >= max_print_depth || ++ps->node_prints > max_node_prints) {
    ps->failed = 1;
    return;
  }
  if (ps->failed) return;
  ++dc->print_count;
  ++ps->depth;
  Print_path entry{dc, ps->path};
  ps->path = &entry;
  print_node_contents(ps, opts, dc);
  ps->path = entry.parent;
  --ps->depth;
  // print_count lives in the tree and not in Print_state. Undoing the increment on the way out
  // makes it count active visits, so sharing a node between separate branches costs nothing.
  --dc->print_count;
}

void print_modifier(Print_state* ps, int opts, demangle_node* mod) {
  switch (mod->kind) {
    case dn_name_with_type:
      print_node(ps, opts, mod->u.op.left);
      return;
    case dn_restrict:
    case dn_restrict_this:
      append(ps, " restrict");
      return;
    case dn_volatile:
    case dn_volatile_this:
      append(ps, " volatile");
      return;
    case dn_const:
    case dn_const_this:
      append(ps, " const");
      return;
    case dn_lvalue_ref_qualifier:
      append(ps, " &");
      return;
    case dn_rvalue_ref_qualifier:
      append(ps, " &&");
      return;
    case dn_vendor_qualifier:
      append_char(ps, ' ');
      print_node(ps, opts, mod->u.op.right);
      return;
    case dn_pointer:
      if (!(opts & DEMANGLE_JAVA)) append_char(ps, '*');
      return;
    case dn_lvalue_reference:
      append_char(ps, '&');
      return;
    case dn_rvalue_reference:
      append(ps, "&&");
      return;
    case dn_complex:
      append(ps, "complex ");
      return;
    case dn_imaginary:
      append(ps, "imaginary ");
      return;
    case dn_member_pointer:
      // The blank separates the class name from the type before it; right after an opening
      // parenthesis it is left out, as in "(A::*".
      if (ps->last_char != '(') append_char(ps, ' ');
      print_node(ps, opts, mod->u.op.left);
      append(ps, "::*");
      return;
    case dn_vector:
      append(ps, " __vector(");
      print_node(ps, opts, mod->u.op.left);
      append_char(ps, ')');
      return;
    case dn_transaction_safe:
      append(ps, " transaction_safe");
      return;
    case dn_noexcept:
    case dn_throw_spec:
      append(ps, mod->kind == dn_noexcept ? " noexcept" : " throw");
      if (mod->u.op.right) {
        append_char(ps, '(');
        print_node(ps, opts, mod->u.op.right);
        append_char(ps, ')');
      }
      return;
    default:
      // Whatever is not a modifier in the usual sense, such as the name pushed by
      // print_name_with_type, prints as an ordinary node.
      print_node(ps, opts, mod);
      return;
  }
}

// Prints the pending entries from the innermost outward. With suffix false, function qualifiers
// are passed over and stay unprinted, and a second call with suffix true picks them up after the
// parameter list.
void print_modifier_list(Print_state* ps, int opts, Print_modifier* mods, bool suffix) {
  for (; mods && !ps->failed; mods = mods->next) {
    if (mods->printed) continue;
    if (!suffix && demangle_is_function_qualifier(mods->mod->kind)) continue;
    // Marked before printing, since printing the modifier can reach this list again and would
    // otherwise repeat the entry.
    mods->printed = 1;
    Print_template* hold = ps->templates;
    ps->templates = mods->templates;
    demangle_node* mod = mods->mod;
    if (mod->kind == dn_function) {
      // A function or array wraps the modifiers beyond it in its own declarator, so the rest of
      // the list goes to it and this loop ends.
      print_function_type(ps, opts, mod, mods->next);
      ps->templates = hold;
      return;
    }
    if (mod->kind == dn_array) {
      print_array_type(ps, opts, mod, mods->next);
      ps->templates = hold;
      return;
    }
    if (mod->kind == dn_local_name) {
      Print_modifier* hold_mods = ps->modifiers;
      // The enclosing function prints with an empty list. Otherwise its own type would take
      // modifiers that belong to the entity inside it.
      ps->modifiers = nullptr;
      print_node(ps, opts, mod->u.op.left);
      ps->modifiers = hold_mods;
      print_scope_separator(ps, opts);
      demangle_node* entity = mod->u.op.right;
      if (is_kind(entity, dn_default_argument_scope)) {
        append(ps, "{default arg#");
        append_number(ps, entity->u.numbered.number + 1L);
        append(ps, "}::");
        entity = entity->u.numbered.node;
      }
      while (entity && demangle_is_function_qualifier(entity->kind)) entity = entity->u.op.left;
      print_node(ps, opts, entity);
      ps->templates = hold;
      return;
    }
    print_modifier(ps, opts, mod);
    ps->templates = hold;
  }
}

void print_function_type(Print_state* ps, int opts, demangle_node* dc, Print_modifier* mods) {
  bool paren = false, space = false;
  // Parentheses are needed when a pointer, reference or qualifier binds to the function as a
  // whole: "void (*)(int)" has them, while a plain name in "f(int)" does not. The scan ends at the
  // first entry already printed, because that one belongs to text written earlier.
  for (Print_modifier* p = mods; p && !p->printed && !paren; p = p->next) {
    switch (p->mod->kind) {
      case dn_pointer:
      case dn_lvalue_reference:
      case dn_rvalue_reference:
        paren = true;
        break;
      case dn_restrict:
      case dn_volatile:
      case dn_const:
      case dn_vendor_qualifier:
      case dn_complex:
      case dn_imaginary:
      case dn_member_pointer:
        paren = space = true;
        break;
      default:
        break;
    }
  }
  if (paren) {
    if (!space && ps->last_char != '(' && ps->last_char != '*') space = true;
    if (space && ps->last_char != ' ') append_char(ps, ' ');
    append_char(ps, '(');
  }
  Print_modifier* hold = ps->modifiers;
  // The parameters are types of their own and must not see the modifiers of this function. Those
  // are passed on explicitly through mods.
  ps->modifiers = nullptr;
  print_modifier_list(ps, opts, mods, false);
  if (paren) append_char(ps, ')');
  append_char(ps, '(');
  if (dc->u.op.right) print_node(ps, opts, dc->u.op.right);
  append_char(ps, ')');
  // Comes after the closing parenthesis so that const, & and noexcept land behind the parameters,
  // as in "f(int) const".
  print_modifier_list(ps, opts, mods, true);
  ps->modifiers = hold;
}

void print_array_type(Print_state* ps, int opts, demangle_node* dc, Print_modifier* mods) {
  bool space = true;
  if (mods) {
    bool paren = false;
    for (Print_modifier* p = mods; p; p = p->next) {
      if (p->printed) continue;
      // Bounds of nested arrays follow each other without a blank or parentheses. Any other
      // pending modifier is put in parentheses, so a pointer to an array of five int prints as
      // "int (*) [5]".
      if (p->mod->kind == dn_array)
        space = false;
      else
        paren = space = true;
      break;
    }
    if (paren) append(ps, " (");
    print_modifier_list(ps, opts, mods, false);
    if (paren) append_char(ps, ')');
  }
  if (space) append_char(ps, ' ');
  append_char(ps, '[');
  if (dc->u.op.left) print_node(ps, opts, dc->u.op.left);
  append_char(ps, ']');
}

}  // namespace

// Returns 1 on success and 0 on failure. Text goes to the sink as it is produced, so after a
// failure the sink may already hold part of a name, which the caller has to discard.
int demangle_print_to_callback(int options, demangle_node* root, demangle_sink sink, void* arg) {
  Print_state ps;
  ps.sink = sink;
  ps.arg = arg;
  long templates = 0, scopes = 0, steps = 0;
  count_templates_and_scopes(root, &templates, &scopes, 0, &steps);
  if (scopes < 1) scopes = 1;
  // In the worst case each saved scope copies the complete chain of templates in force, so 3
  // templates and 2 scopes need 6 copies.
  long copies = templates * scopes;
  if (copies < 1) copies = 1;
  // Running out of room fails the print cleanly; these caps keep a hostile
  // tree from asking for memory in proportion to its printed size.
  if (scopes > max_saved_templates) scopes = max_saved_templates;
  if (copies > max_saved_templates) copies = max_saved_templates;
  ps.scopes.resize(scopes);
  ps.copies.resize(copies);
  print_node(&ps, options, root);
  // Hands over what is left in the buffer. It also runs after a failure or with nothing buffered,
  // so the sink is called at least once, possibly with length 0.
  flush(&ps);
  return !ps.failed;
}
