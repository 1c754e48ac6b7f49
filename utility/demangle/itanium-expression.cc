// The value-carrying productions of the Itanium demangler's parser:
// template-argument lists, expressions (in template arguments, dimensions,
// decltype, noexcept and dependent names), expression lists and primary
// expressions (literals and external names).
#include <climits>

#include "utility/demangle/itanium-internal.h"
#include "utility/safe-ctype.h"

namespace {

demangle_node* parse_template_arg(demangle_parse_state* st) {
  switch (demangle_peek(st)) {
    case 'X': {
      demangle_advance(st, 1);
      demangle_node* e = demangle_parse_flagged_expression(st);
      if (!e || !demangle_check_char(st, 'E')) return nullptr;
      return e;
    }
    case 'L':
      return demangle_parse_primary_expression(st);
    case 'I':
    case 'J':
      return demangle_parse_template_args(st);
    default:
      return cplus_demangle_type(st);
  }
}

// An unqualified name, with the template arguments that may follow it.
demangle_node* parse_unqualified_with_args(demangle_parse_state* st) {
  demangle_node* n = demangle_parse_unqualified_name(st);
  if (n && demangle_peek(st) == 'I') {
    demangle_node* args = demangle_parse_template_args(st);
    n = demangle_new_node(st, dn_template_instance, n, args);
  }
  return n;
}

bool code_is(const demangle_node* op, const char* code) { return demangle_is_operator_code(op, code); }

// One level of a dependent name's qualifier: a source name with the template
// arguments that may follow it. These levels are no substitution candidates.
demangle_node* parse_simple_id(demangle_parse_state* st) {
  demangle_node* n = demangle_parse_source_name(st);
  if (n && demangle_peek(st) == 'I') {
    demangle_node* args = demangle_parse_template_args(st);
    n = demangle_new_node(st, dn_template_instance, n, args);
  }
  return n;
}

// The last part of a dependent name: a simple name, an operator ("on"), or
// a destructor ("dn") of a type or of a simple name.
demangle_node* parse_base_unresolved_name(demangle_parse_state* st) {
  if (demangle_peek(st) == 'd' && demangle_peek_at(st, 1) == 'n') {
    demangle_advance(st, 2);
    demangle_node* type = ISDIGIT(demangle_peek(st)) ? parse_simple_id(st) : cplus_demangle_type(st);
    return demangle_new_destructor(st, type);
  }
  return parse_unqualified_with_args(st);
}

// After "sr": "<type> <base>", "N <type> <level>* E <base>" or
// "<level>+ E <base>", where the type is a template parameter, a decltype or
// a substitution, and each level a source name with optional arguments.
demangle_node* parse_unresolved_name(demangle_parse_state* st) {
  demangle_node* scope = nullptr;
  if (ISDIGIT(demangle_peek(st))) {
    while (!demangle_check_char(st, 'E')) {
      if (!ISDIGIT(demangle_peek(st))) return nullptr;
      demangle_node* level = parse_simple_id(st);
      scope = scope ? demangle_new_node(st, dn_scoped_name, scope, level) : level;
      if (!scope) return nullptr;
    }
  } else {
    bool levels = demangle_check_char(st, 'N');
    scope = cplus_demangle_type(st);
    if (!scope) return nullptr;
    while (levels && !demangle_check_char(st, 'E')) {
      if (!ISDIGIT(demangle_peek(st))) return nullptr;
      demangle_node* level = parse_simple_id(st);
      scope = demangle_new_node(st, dn_scoped_name, scope, level);
      if (!scope) return nullptr;
    }
  }
  demangle_node* name = parse_base_unresolved_name(st);
  return demangle_new_node(st, dn_scoped_name, scope, name);
}

// The member named after "dt" or "pt": a dependent name of any form.
demangle_node* parse_member_name(demangle_parse_state* st) {
  if (demangle_peek(st) == 's' && demangle_peek_at(st, 1) == 'r') {
    demangle_advance(st, 2);
    return parse_unresolved_name(st);
  }
  return parse_base_unresolved_name(st);
}

demangle_node* parse_operator_expression(demangle_parse_state* st) {
  demangle_node* op = demangle_parse_operator_name(st);
  if (!op) return nullptr;
  if (op->kind == dn_vendor_operator) {
    if (op->u.tagged.kind == 0) return demangle_new_node(st, dn_nullary_expr, op, nullptr);
    if (op->u.tagged.kind == 1) {
      demangle_node* operand = demangle_parse_expression(st);
      return demangle_new_node(st, dn_unary_expr, op, operand);
    }
    return nullptr;
  }
  if (op->kind == dn_cast_operator) {
    demangle_node* operand =
        demangle_check_char(st, '_') ? demangle_parse_expression_list(st, 'E') : demangle_parse_expression(st);
    return demangle_new_node(st, dn_unary_expr, op, operand);
  }
  if (op->kind != dn_operator) return nullptr;

  const char* code = op->u.oper->code;
  // Operators whose operand is a type: sizeof, alignof and typeid of a type.
  if (code_is(op, "st") || code_is(op, "at") || code_is(op, "ti")) {
    demangle_node* type = cplus_demangle_type(st);
    return demangle_new_node(st, dn_unary_expr, op, type);
  }
  switch (op->u.oper->args) {
    case 0:
      return demangle_new_node(st, dn_nullary_expr, op, nullptr);
    case 1: {
      bool increment = code_is(op, "pp") || code_is(op, "mm");
      bool prefix = increment && demangle_check_char(st, '_');
      demangle_node* operand = code_is(op, "sP") ? demangle_parse_template_arg_list(st) : demangle_parse_expression(st);
      if (increment && !prefix) {
        // The postfix form: one operand standing in both places of a pair
        // tells the printer to write the operator after it.
        demangle_node* pair = demangle_new_node(st, dn_binary_operands, operand, operand);
        return demangle_new_node(st, dn_unary_expr, op, pair);
      }
      return demangle_new_node(st, dn_unary_expr, op, operand);
    }
    case 2: {
      demangle_node* first;
      if (code_is(op, "dc") || code_is(op, "sc") || code_is(op, "cc") || code_is(op, "rc"))
        first = cplus_demangle_type(st);
      else if (code[0] == 'f')
        first = demangle_parse_operator_name(st);
      else
        first = demangle_parse_expression(st);
      if (!first) return nullptr;
      demangle_node* second;
      if (code_is(op, "cl"))
        second = demangle_parse_expression_list(st, 'E');
      else if (code_is(op, "dt") || code_is(op, "pt"))
        second = parse_member_name(st);
      else
        second = demangle_parse_expression(st);
      demangle_node* pair = demangle_new_node(st, dn_binary_operands, first, second);
      return demangle_new_node(st, dn_binary_expr, op, pair);
    }
    case 3: {
      demangle_node *first, *second, *third = nullptr;
      if (code_is(op, "qu")) {
        first = demangle_parse_expression(st);
        second = demangle_parse_expression(st);
        third = demangle_parse_expression(st);
        if (!third) return nullptr;
      } else if (code[0] == 'f') {
        first = demangle_parse_operator_name(st);
        second = demangle_parse_expression(st);
        third = demangle_parse_expression(st);
        if (!third) return nullptr;
      } else if (code[0] == 'n') {
        if (code[1] != 'w' && code[1] != 'a') return nullptr;
        first = demangle_parse_expression_list(st, '_');
        second = cplus_demangle_type(st);
        if (demangle_check_char(st, 'E')) {
          third = nullptr;
        } else if (demangle_peek(st) == 'p' && demangle_peek_at(st, 1) == 'i') {
          demangle_advance(st, 2);
          third = demangle_parse_expression_list(st, 'E');
          if (!third) return nullptr;
        } else if (demangle_peek(st) == 'i' && demangle_peek_at(st, 1) == 'l') {
          third = demangle_parse_expression(st);
          if (!third) return nullptr;
        } else {
          return nullptr;
        }
      } else {
        return nullptr;
      }
      demangle_node* tail = demangle_new_node(st, dn_ternary_operands_tail, second, third);
      demangle_node* operands = demangle_new_node(st, dn_ternary_operands, first, tail);
      return demangle_new_node(st, dn_ternary_expr, op, operands);
    }
    default:
      return nullptr;
  }
}

}  // namespace

demangle_node* demangle_parse_template_args(demangle_parse_state* st) {
  char c = demangle_peek(st);
  if (c != 'I' && c != 'J') return nullptr;
  demangle_advance(st, 1);
  return demangle_parse_template_arg_list(st);
}

demangle_node* demangle_parse_template_arg_list(demangle_parse_state* st) {
  demangle_depth_scope depth(st);
  if (!depth.ok()) return nullptr;
  // Names inside the arguments must not become the class of a constructor
  // that follows the list.
  demangle_node* hold = st->last_name;
  if (demangle_check_char(st, 'E')) return demangle_new_node(st, dn_template_argument_list, nullptr, nullptr);
  demangle_node* list = nullptr;
  demangle_node** slot = &list;
  do {
    demangle_node* arg = parse_template_arg(st);
    if (!arg) return nullptr;
    *slot = demangle_new_node(st, dn_template_argument_list, arg, nullptr);
    if (!*slot) return nullptr;
    slot = &(*slot)->u.op.right;
  } while (!demangle_check_char(st, 'E'));
  st->last_name = hold;
  return list;
}

demangle_node* demangle_parse_flagged_expression(demangle_parse_state* st) {
  int was = st->expression_flag;
  st->expression_flag = 1;
  demangle_node* e = demangle_parse_expression(st);
  st->expression_flag = was;
  return e;
}

demangle_node* demangle_parse_expression(demangle_parse_state* st) {
  demangle_depth_scope depth(st);
  if (!depth.ok()) return nullptr;
  char c = demangle_peek(st);
  char d = demangle_peek_at(st, 1);
  if (c == 'L') return demangle_parse_primary_expression(st);
  if (c == 'T') return demangle_parse_template_param(st);
  if (c == 's' && d == 'r') {
    demangle_advance(st, 2);
    return parse_unresolved_name(st);
  }
  if (c == 'd' && d == 'n') return parse_base_unresolved_name(st);
  if (c == 's' && d == 'p') {
    demangle_advance(st, 2);
    demangle_node* pattern = demangle_parse_expression(st);
    return demangle_new_node(st, dn_pack_expansion, pattern, nullptr);
  }
  // A function parameter: "fp" names one of the innermost function's,
  // "fL" with a level one of an enclosing function declarator's (as in a
  // parameter's own decltype); both print by the parameter's number alone.
  // Top-level cv-qualifiers of the parameter may precede the number.
  if (c == 'f' && (d == 'p' || d == 'L')) {
    demangle_advance(st, 2);
    if (d == 'L') {
      if (!ISDIGIT(demangle_peek(st)) || demangle_parse_number(st) < 0 || !demangle_check_char(st, 'p')) return nullptr;
    }
    long number;
    if (d == 'p' && demangle_check_char(st, 'T')) {
      number = 0;
    } else {
      while (demangle_peek(st) == 'r' || demangle_peek(st) == 'V' || demangle_peek(st) == 'K') demangle_advance(st, 1);
      int index = demangle_parse_compact_number(st);
      if (index == -1 || index == INT_MAX) return nullptr;
      number = index + 1L;
    }
    return demangle_new_function_param(st, number);
  }
  if (ISDIGIT(c) || (c == 'o' && d == 'n')) {
    if (c == 'o') demangle_advance(st, 2);
    return parse_unqualified_with_args(st);
  }
  if ((c == 'i' || c == 't') && d == 'l') {
    demangle_advance(st, 2);
    demangle_node* type = nullptr;
    if (c == 't') {
      type = cplus_demangle_type(st);
      if (!type) return nullptr;
    }
    demangle_node* list = demangle_parse_expression_list(st, 'E');
    return demangle_new_node(st, dn_braced_list, type, list);
  }
  return parse_operator_expression(st);
}

demangle_node* demangle_parse_expression_list(demangle_parse_state* st, char terminator) {
  if (demangle_check_char(st, terminator)) return demangle_new_node(st, dn_parameter_list, nullptr, nullptr);
  demangle_node* list = nullptr;
  demangle_node** slot = &list;
  do {
    demangle_node* e = demangle_parse_flagged_expression(st);
    if (!e) return nullptr;
    *slot = demangle_new_node(st, dn_parameter_list, e, nullptr);
    if (!*slot) return nullptr;
    slot = &(*slot)->u.op.right;
  } while (!demangle_check_char(st, terminator));
  return list;
}

demangle_node* demangle_parse_primary_expression(demangle_parse_state* st) {
  if (!demangle_check_char(st, 'L')) return nullptr;
  demangle_node* result;
  char c = demangle_peek(st);
  if (c == '_' || c == 'Z') {
    result = cplus_demangle_mangled_name(st, 0);
  } else {
    demangle_node* type = cplus_demangle_type(st);
    if (!type) return nullptr;
    if (demangle_peek(st) == 'E' && type->kind == dn_builtin && type->u.builtin == &cplus_demangle_builtin_types[32]) {
      // "LDnE": the null pointer literal, which has no value text.
      demangle_advance(st, 1);
      return demangle_new_name_node(st, "nullptr", 7);
    }
    demangle_node_kind kind = demangle_check_char(st, 'n') ? dn_negative_literal : dn_literal;
    const char* s = st->cursor;
    while (demangle_peek(st) != 'E') {
      if (demangle_peek(st) == '\0') return nullptr;
      demangle_advance(st, 1);
    }
    demangle_node* value = demangle_new_name_node(st, s, static_cast<int>(st->cursor - s));
    result = demangle_new_node(st, kind, type, value);
  }
  if (!result || !demangle_check_char(st, 'E')) return nullptr;
  return result;
}
