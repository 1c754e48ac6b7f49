// Inner operations of the Itanium demangler shared by its parser, its
// expression reader, its printer and its entry points. Not for callers
// outside utility/demangle/.
#ifndef UTILITY_DEMANGLE_ITANIUM_INTERNAL_H
#define UTILITY_DEMANGLE_ITANIUM_INTERNAL_H

#include "utility/demangle/demangle.h"

// Deepest nesting of productions the parser accepts. Real names stay far
// below it; "_Z1f" followed by thousands of "P" must fail, not overflow the
// stack.
constexpr int demangle_max_parse_depth = 400;

struct demangle_std_abbreviation {
  char code;
  const char* simple_expansion;
  int32_t simple_len;
  const char* full_expansion;
  int32_t full_len;
  const char* set_last_name;
  int32_t set_last_name_len;
};
extern const demangle_std_abbreviation demangle_std_abbreviations[7];

// Cursor helpers: the end of the text reads as NUL.
inline char demangle_peek(const demangle_parse_state* st) { return st->cursor < st->end ? *st->cursor : '\0'; }
inline char demangle_peek_at(const demangle_parse_state* st, long k) {
  return st->end - st->cursor > k ? st->cursor[k] : '\0';
}
inline void demangle_advance(demangle_parse_state* st, long n) {
  st->cursor = st->end - st->cursor > n ? st->cursor + n : st->end;
}
inline bool demangle_check_char(demangle_parse_state* st, char c) {
  if (c != '\0' && demangle_peek(st) == c) {
    ++st->cursor;
    return true;
  }
  return false;
}

// Counts an open production; false when the nesting or the work allowance is
// used up. Every successful enter is paired with demangle_leave.
bool demangle_enter(demangle_parse_state* st);
inline void demangle_leave(demangle_parse_state* st) { --st->depth; }

class demangle_depth_scope {
 public:
  explicit demangle_depth_scope(demangle_parse_state* st) : st_(st), ok_(demangle_enter(st)) {}
  ~demangle_depth_scope() { demangle_leave(st_); }
  demangle_depth_scope(const demangle_depth_scope&) = delete;
  demangle_depth_scope& operator=(const demangle_depth_scope&) = delete;
  bool ok() const { return ok_; }

 private:
  demangle_parse_state* st_;
  bool ok_;
};

// Node constructors (null when the operands break the kind's rule or the
// pool is full).
demangle_node* demangle_new_node(demangle_parse_state* st, demangle_node_kind kind, demangle_node* left,
                                 demangle_node* right);
demangle_node* demangle_new_name_node(demangle_parse_state* st, const char* text, int length);
demangle_node* demangle_new_template_param(demangle_parse_state* st, long index);
demangle_node* demangle_new_function_param(demangle_parse_state* st, long number);
demangle_node* demangle_new_number(demangle_parse_state* st, long number);
// The destructor of NAME inside an expression ("dn"), of no particular kind.
demangle_node* demangle_new_destructor(demangle_parse_state* st, demangle_node* name);
bool demangle_add_substitution(demangle_parse_state* st, demangle_node* node);

// Productions.
demangle_node* demangle_parse_encoding(demangle_parse_state* st, int top_level);
demangle_node* demangle_parse_name(demangle_parse_state* st);
demangle_node* demangle_parse_unqualified_name(demangle_parse_state* st);
demangle_node* demangle_parse_source_name(demangle_parse_state* st);
demangle_node* demangle_parse_operator_name(demangle_parse_state* st);
demangle_node* demangle_parse_template_param(demangle_parse_state* st);
demangle_node* demangle_parse_parameter_list(demangle_parse_state* st);
demangle_node* demangle_parse_bare_function_type(demangle_parse_state* st, int has_return_type);
int demangle_parse_number(demangle_parse_state* st);
int demangle_parse_compact_number(demangle_parse_state* st);

// Expressions and template arguments.
demangle_node* demangle_parse_template_args(demangle_parse_state* st);
demangle_node* demangle_parse_template_arg_list(demangle_parse_state* st);
demangle_node* demangle_parse_expression(demangle_parse_state* st);
// An expression read with the expression flag set, restored afterwards.
demangle_node* demangle_parse_flagged_expression(demangle_parse_state* st);
demangle_node* demangle_parse_expression_list(demangle_parse_state* st, char terminator);
demangle_node* demangle_parse_primary_expression(demangle_parse_state* st);

// True for an operator node whose code is the two letters CODE.
inline bool demangle_is_operator_code(const demangle_node* n, const char* code) {
  return n && n->kind == dn_operator && n->u.oper->code[0] == code[0] && n->u.oper->code[1] == code[1];
}

#endif
