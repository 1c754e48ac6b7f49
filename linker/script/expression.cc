// Evaluation and printing of script expressions. Arithmetic is unsigned
// 64-bit with wrap-around; a result may be relative to an output section,
// and the section-relative rules decide which operator keeps that relation
// (the sum of a relative and an absolute value stays relative, a product
// does not). Errors inside an evaluation yield 0 and never stop it.
#include "linker/script/expression.h"

#include <cinttypes>
#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"
#include "utility/align.h"

namespace quarry {

namespace {

// The operand warnings only matter when the output is itself relocated
// again: section-relative values then lose their meaning.
void warn_relative(const char* text) {
  // The text goes through "%s" instead of being the format itself, so a percent sign in it would
  // print as it is.
  if (link_params->options().relocatable()) report_warning("%s", text);
}

}  // namespace

// Evaluates where dot has no meaning, such as a --defsym value: a reference to dot reports an
// error and gives 0. The caller learns nothing about section or alignment, and since it passes no
// is_valid, a result marked invalid trips the assertion in eval_maybe_dot.
uint64_t Expression::eval(const Global_symbol_table* symtab, const Output_layout* layout, bool check_assertions) const {
  return eval_maybe_dot(symtab, layout, check_assertions, false, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, false, nullptr);
}

// Evaluates with a known dot. dot_section may be null, in which case dot is a plain number. The
// out parameters may be null when the caller has no use for them, but is_section_dot_assignment
// requires a dot_section.
uint64_t Expression::eval_with_dot(const Global_symbol_table* symtab, const Output_layout* layout,
                                   bool check_assertions, uint64_t dot_value, Output_section* dot_section,
                                   Output_section** result_section, uint64_t* result_alignment,
                                   bool is_section_dot_assignment) const {
  return eval_maybe_dot(symtab, layout, check_assertions, true, dot_value, dot_section, result_section,
                        result_alignment, nullptr, nullptr, nullptr, is_section_dot_assignment, nullptr);
}

// The common entry for roots and operands: it packs the arguments into an Eval_context, lets the
// node's value() compute, then hands back the section and validity. Operands come through here
// again by way of eval_operand, so each node gets a context of its own.
uint64_t Expression::eval_maybe_dot(const Global_symbol_table* symtab, const Output_layout* layout,
                                    bool check_assertions, bool is_dot_available, uint64_t dot_value,
                                    Output_section* dot_section, Output_section** result_section,
                                    uint64_t* result_alignment, int* type, int* visibility, int* nonvis,
                                    bool is_section_dot_assignment, bool* is_valid) const {
  // Null means absolute. A node that does not write its result section therefore yields a plain
  // number by default.
  Output_section* section = nullptr;
  bool valid = true;
  // The section and validity pointers lead to the locals above, so a node may write through them
  // without a test. The alignment, type, visibility and nonvis pointers are the caller's own and
  // may be null, so they must be tested first.
  Eval_context context{symtab,           layout, check_assertions, is_dot_available, dot_value, dot_section, &section,
                       result_alignment, type,   visibility,       nonvis,           &valid};
  uint64_t result = value(context);
  if (is_valid != nullptr)
    *is_valid = valid;
  else
    internal_assert(valid);

  // Inside an output section description ". = 0x10" means 0x10 bytes past
  // the section's start.
  if (is_section_dot_assignment && section == nullptr) {
    // Adding the start needs a section whose address is already set. With the section at 0x1000,
    // an absolute 0x10 becomes 0x1010 and the result then counts as relative to that section.
    internal_assert(dot_section != nullptr);
    Output_section_facts facts = describe_output_section(dot_section);
    internal_assert(facts.address_valid);
    result += facts.address;
    section = dot_section;
  }
  // Written after the adjustment above, so the caller sees the section the final value belongs to.
  if (result_section != nullptr) *result_section = section;
  return result;
}

// Evaluates a child under its parent's conditions. The parent chooses where section and alignment
// go, so it can inspect or drop them. Type, visibility and nonvis are not passed down, so they are
// filled in when the whole expression is a bare symbol and not when a symbol is part of a larger
// one. The section-dot flag is false because the start must be added once, at the root: for 0x10 +
// 0x4 it would otherwise be added for both operands as well.
uint64_t Expression::eval_operand(const Eval_context& context, const Expression* operand, Output_section** section,
                                  uint64_t* alignment) {
  return operand->eval_maybe_dot(context.symtab, context.layout, context.check_assertions, context.is_dot_available,
                                 context.dot_value, context.dot_section, section, alignment, nullptr, nullptr, nullptr,
                                 false, context.is_valid);
}

void Integer_expression::print(FILE* stream) const {
  std::fprintf(stream, "0x%llx", static_cast<unsigned long long>(value_));
}

uint64_t Integer_expression::value(const Eval_context&) const { return value_; }

void Symbol_expression::print(FILE* stream) const { std::fprintf(stream, "%s", name_.c_str()); }

// The value is relative when the symbol has an output section and absolute when it has none. An
// unknown or undefined symbol reports an error and gives an absolute 0.
uint64_t Symbol_expression::value(const Eval_context& context) const {
  Global_symbol* symbol = find_symbol_by_name(context.symtab, name_.c_str(), nullptr);
  if (symbol == nullptr || !symbol->is_defined()) {
    report_error(_("undefined symbol '%s' referenced in expression"), name_.c_str());
    return 0;
  }
  *context.result_section = symbol->output_section();
  // These three let an assignment such as "x = y" take over y's attributes; callers that do not
  // want them pass null.
  if (context.type != nullptr) *context.type = symbol->type();
  if (context.visibility != nullptr) *context.visibility = symbol->visibility();
  if (context.nonvis != nullptr) *context.nonvis = symbol->other_flags();
  // The value lives in the sized symbol class, so the target's size picks the cast; a 32-bit value
  // is widened to 64 bits on return.
  if (link_params->target().get_size() == 32) return get_sized_symbol<32>(symbol)->value();
  return get_sized_symbol<64>(symbol)->value();
}

// Marks a symbol the table already has. A name that is not there is passed over without an error;
// a missing symbol is reported when the expression is evaluated.
void Symbol_expression::mark_referenced_symbols(Global_symbol_table* symtab) {
  if (Global_symbol* symbol = find_symbol_by_name(symtab, name_.c_str(), nullptr)) symbol->set_referenced_from_script();
}

void Dot_expression::print(FILE* stream) const { std::fprintf(stream, "."); }

uint64_t Dot_expression::value(const Eval_context& context) const {
  if (!context.is_dot_available) {
    report_error(_("invalid reference to dot symbol outside of SECTIONS clause"));
    return 0;
  }
  *context.result_section = context.dot_section;
  return context.dot_value;
}

void Defined_expression::print(FILE* stream) const { std::fprintf(stream, "DEFINED(%s)", name_.c_str()); }

// Asks about the symbol without needing it: a missing or undefined one gives 0 and no error. The
// result section is left alone, so the answer is absolute.
uint64_t Defined_expression::value(const Eval_context& context) const {
  Global_symbol* symbol = find_symbol_by_name(context.symtab, name_.c_str(), nullptr);
  return symbol != nullptr && symbol->is_defined() ? 1 : 0;
}

// The name comes as pointer and length and need not end in a null byte, so the length is compared
// first and memcmp then reads exactly that many bytes.
Constant_expression::Constant_expression(const char* name, size_t length) {
  if (length == 11 && std::memcmp(name, "MAXPAGESIZE", 11) == 0) {
    kind_ = MAXPAGESIZE;
  } else if (length == 14 && std::memcmp(name, "COMMONPAGESIZE", 14) == 0) {
    kind_ = COMMONPAGESIZE;
  } else {
    std::string text(name, length);
    report_error(_("unknown constant %s"), text.c_str());
    // The fallback leaves kind_ with a valid value, so print and value can still be called on this
    // node after the error without reaching internal_unreachable.
    kind_ = MAXPAGESIZE;
  }
}

void Constant_expression::print(FILE* stream) const {
  switch (kind_) {
    case MAXPAGESIZE:
      std::fprintf(stream, "CONSTANT(MAXPAGESIZE)");
      break;
    case COMMONPAGESIZE:
      std::fprintf(stream, "CONSTANT(COMMONPAGESIZE)");
      break;
    default:
      internal_unreachable();
  }
}

// An option value of 0 counts as not given, and the target's own page size is used instead. The
// common size is capped at the maximum: with a maximum of 0x1000 and a common size of 0x4000, both
// constants give 0x1000.
uint64_t Constant_expression::value(const Eval_context&) const {
  const General_options& options = link_params->options();
  const Target& target = link_params->target();
  uint64_t max_page_size = options.max_page_size() != 0 ? options.max_page_size() : target.abi_pagesize();
  uint64_t common_page_size = options.common_page_size() != 0 ? options.common_page_size() : target.common_pagesize();
  switch (kind_) {
    case MAXPAGESIZE:
      return max_page_size;
    case COMMONPAGESIZE:
      return common_page_size < max_page_size ? common_page_size : max_page_size;
    default:
      internal_unreachable();
  }
}

void Sizeof_headers_expression::print(FILE* stream) const { std::fprintf(stream, "SIZEOF_HEADERS"); }

// The size of the ELF file header plus one program header for each expected segment. With three
// segments a 64-bit target gives 64 + 56 * 3 = 232 and a 32-bit one 52 + 32 * 3 = 148. The result
// depends on the segment count at the time of the call.
uint64_t Sizeof_headers_expression::value(const Eval_context& context) const {
  uint64_t segments = count_expected_segments(context.layout);
  switch (link_params->target().get_size()) {
    case 32:
      return 52 + 32 * segments;
    case 64:
      return 64 + 56 * segments;
    default:
      internal_unreachable();
  }
}

void Unary_expression::mark_referenced_symbols(Global_symbol_table* symtab) {
  operand_->mark_referenced_symbols(symtab);
}

// The operand of a unary node shares the caller's alignment request.
uint64_t Unary_expression::operand_value(const Eval_context& context, Output_section** section) const {
  return eval_operand(context, operand_, section, context.result_alignment);
}

// Prints the operand inside a call form; the operand brings its own parentheses if it is an
// operator node.
void Unary_expression::print_function(FILE* stream, const char* name) const {
  std::fprintf(stream, "%s(", name);
  operand_->print(stream);
  std::fprintf(stream, ")");
}

// The operator token serves twice, as printed text through #op and as the operation itself. The
// operand's section stays in a local and is not passed on, so the result is absolute: with dot at
// 0x1000 in a section, "-." gives 2^64 - 0x1000 and a warning under -r. The word must be a string
// literal, because it is joined to the message at compile time.
#define QUARRY_DEFINE_UNARY(Class, op, word)                                                      \
  void Class::print(FILE* stream) const {                                                         \
    std::fprintf(stream, "(%s ", #op);                                                            \
    operand()->print(stream);                                                                     \
    std::fprintf(stream, ")");                                                                    \
  }                                                                                               \
  uint64_t Class::value(const Eval_context& context) const {                                      \
    Output_section* section = nullptr;                                                            \
    uint64_t value = operand_value(context, &section);                                            \
    if (section != nullptr) warn_relative(_("unary " word " applied to section relative value")); \
    return op value;                                                                              \
  }
QUARRY_DEFINE_UNARY(Unary_minus, -, "minus")
QUARRY_DEFINE_UNARY(Unary_logical_not, !, "logical_not")
QUARRY_DEFINE_UNARY(Unary_bitwise_not, ~, "bitwise_not")
#undef QUARRY_DEFINE_UNARY

void Absolute_expression::print(FILE* stream) const { print_function(stream, "ABSOLUTE"); }

// The number is left unchanged; just the section is dropped, and without a warning, since dropping
// it is what the script asked for. Assigned to dot inside a section description, the result is
// therefore counted from the section's start again.
uint64_t Absolute_expression::value(const Eval_context& context) const {
  Output_section* section = nullptr;
  return operand_value(context, &section);
}

void Assert_expression::print(FILE* stream) const {
  std::fprintf(stream, "ASSERT(");
  operand()->print(stream);
  std::fprintf(stream, ", %s)", message_.c_str());
}

// Passes the operand's value and section through, so an assertion can stand inside a larger
// expression. A zero fails the assertion whatever its cause, so an undefined symbol in the
// condition gives its own error and then this one. Callers that evaluate before values are final
// pass check_assertions as false to stay quiet.
uint64_t Assert_expression::value(const Eval_context& context) const {
  uint64_t value = operand_value(context, context.result_section);
  // The message is script text and may contain percent signs, so it must not be used as the
  // format.
  if (value == 0 && context.check_assertions) report_error("%s", message_.c_str());
  return value;
}

void Segment_start_expression::print(FILE* stream) const {
  std::fprintf(stream, "SEGMENT_START(\"%s\", ", segment_name_.c_str());
  operand()->print(stream);
  std::fprintf(stream, ")");
}

// An option naming the segment wins over the default. Its "given" flag is tested instead of its
// value, so an address of 0 counts too. In that case the default is not evaluated and its errors
// do not appear.
uint64_t Segment_start_expression::value(const Eval_context& context) const {
  const General_options& options = link_params->options();
  if (options.Ttext_given() && segment_name_ == ".text") return options.Ttext();
  if (options.Tdata_given() && segment_name_ == ".data") return options.Tdata();
  if (options.Tbss_given() && segment_name_ == ".bss") return options.Tbss();
  // Collects the default's section and drops it, so the result is absolute on this path as on the
  // ones above.
  Output_section* section = nullptr;
  return operand_value(context, &section);
}

void Binary_expression::mark_referenced_symbols(Global_symbol_table* symtab) {
  left_->mark_referenced_symbols(symtab);
  right_->mark_referenced_symbols(symtab);
}

// Parenthesizes each operator, so the output shows the grouping of the tree and does not depend on
// precedence.
void Binary_expression::print_infix(FILE* stream, const char* op) const {
  std::fprintf(stream, "(");
  left_->print(stream);
  std::fprintf(stream, " %s ", op);
  right_->print(stream);
  std::fprintf(stream, ")");
}

void Binary_expression::print_function(FILE* stream, const char* name) const {
  std::fprintf(stream, "%s(", name);
  left_->print(stream);
  std::fprintf(stream, ", ");
  right_->print(stream);
  std::fprintf(stream, ")");
}

namespace {

// Both operands of a binary node, each with its own section and alignment.
struct Operands {
  uint64_t left = 0, right = 0;
  Output_section* left_section = nullptr;
  Output_section* right_section = nullptr;
  // Zero means the operand asked for no alignment. Each side has its own field, so an operator can
  // decide later whose request survives.
  uint64_t left_alignment = 0, right_alignment = 0;
};

// The caller's alignment can grow but not shrink, so a larger request made earlier stays in force.
// A null pointer means the caller does not track alignment.
void raise_alignment(const Eval_context& context, uint64_t alignment) {
  if (context.result_alignment != nullptr && alignment > *context.result_alignment)
    *context.result_alignment = alignment;
}

}  // namespace

// Declares the local o, so it fits once in a scope and needs eval_operand, left() and right() in
// reach. Both sides are evaluated, left first, before any operator looks at them. The logical
// operators therefore do not short-circuit: "0 && 1/0" gives 0 and still reports the division by
// zero.
#define QUARRY_OPERANDS(context)                                              \
  Operands o;                                                                 \
  o.left = eval_operand(context, left(), &o.left_section, &o.left_alignment); \
  o.right = eval_operand(context, right(), &o.right_section, &o.right_alignment)

// Operators whose result is always absolute; either operand being relative
// is worth a warning in a relocatable link.
#define QUARRY_DEFINE_ABSOLUTE_BINARY(Class, op_text, word, expression)      \
  void Class::print(FILE* stream) const { print_infix(stream, op_text); }    \
  uint64_t Class::value(const Eval_context& context) const {                 \
    QUARRY_OPERANDS(context);                                                \
    if (o.left_section != nullptr || o.right_section != nullptr)             \
      warn_relative(_("binary " word " applied to section relative value")); \
    return expression;                                                       \
  }
// Products wrap modulo 2^64. Shift counts are masked with 63 because C++ leaves a shift by 64 or
// more undefined for a 64-bit value; 65 & 63 is 1, so 1 << 65 gives 2.
QUARRY_DEFINE_ABSOLUTE_BINARY(Binary_mult, "*", "mult", o.left* o.right)
QUARRY_DEFINE_ABSOLUTE_BINARY(Binary_lshift, "<<", "lshift", o.left << (o.right & 63))
QUARRY_DEFINE_ABSOLUTE_BINARY(Binary_rshift, ">>", "rshift", o.left >> (o.right & 63))
QUARRY_DEFINE_ABSOLUTE_BINARY(Binary_logical_and, "&&", "logical_and",
                              static_cast<uint64_t>(o.left != 0 && o.right != 0))
QUARRY_DEFINE_ABSOLUTE_BINARY(Binary_logical_or, "||", "logical_or", static_cast<uint64_t>(o.left != 0 || o.right != 0))
#undef QUARRY_DEFINE_ABSOLUTE_BINARY

#define QUARRY_DEFINE_DIVISION(Class, op_text, word, op)                     \
  void Class::print(FILE* stream) const { print_infix(stream, op_text); }    \
  uint64_t Class::value(const Eval_context& context) const {                 \
    QUARRY_OPERANDS(context);                                                \
    if (o.left_section != nullptr || o.right_section != nullptr)             \
      warn_relative(_("binary " word " applied to section relative value")); \
    if (o.right == 0) {                                                      \
      report_error(_(word " by zero"));                                      \
      return 0;                                                              \
    }                                                                        \
    return o.left op o.right;                                                \
  }
QUARRY_DEFINE_DIVISION(Binary_div, "/", "div", /)
QUARRY_DEFINE_DIVISION(Binary_mod, "%", "mod", %)
#undef QUARRY_DEFINE_DIVISION

// Exactly one relative operand keeps its section and alignment: a section
// address plus an offset is still an address in that section.
#define QUARRY_DEFINE_KEEPING_BINARY(Class, op_text, word, op)               \
  void Class::print(FILE* stream) const { print_infix(stream, op_text); }    \
  uint64_t Class::value(const Eval_context& context) const {                 \
    QUARRY_OPERANDS(context);                                                \
    if (o.left_section != nullptr && o.right_section != nullptr) {           \
      warn_relative(_("binary " word " applied to section relative value")); \
    } else if (o.left_section != nullptr) {                                  \
      *context.result_section = o.left_section;                              \
      raise_alignment(context, o.left_alignment);                            \
    } else if (o.right_section != nullptr) {                                 \
      *context.result_section = o.right_section;                             \
      raise_alignment(context, o.right_alignment);                           \
    }                                                                        \
    return o.left op o.right;                                                \
  }
QUARRY_DEFINE_KEEPING_BINARY(Binary_add, "+", "add", +)
QUARRY_DEFINE_KEEPING_BINARY(Binary_bitwise_and, "&", "bitwise_and", &)
QUARRY_DEFINE_KEEPING_BINARY(Binary_bitwise_xor, "^", "bitwise_xor", ^)
QUARRY_DEFINE_KEEPING_BINARY(Binary_bitwise_or, "|", "bitwise_or", |)
#undef QUARRY_DEFINE_KEEPING_BINARY

void Binary_sub::print(FILE* stream) const { print_infix(stream, "-"); }

// An address minus an offset stays in its section; the distance between
// two addresses of one section is a plain number.
uint64_t Binary_sub::value(const Eval_context& context) const {
  QUARRY_OPERANDS(context);
  // With dot at 0x1000 in a section, ". - 0x10" is 0xff0 and still belongs to that section.
  if (o.left_section != nullptr && o.right_section == nullptr) {
    *context.result_section = o.left_section;
    raise_alignment(context, o.left_alignment);
  } else if (o.right_section != nullptr && o.left_section != o.right_section) {
    // Reached for a number minus an address and for addresses of two different sections. The
    // result is absolute in both cases, but it would change if a later link moved the sections.
    // Two addresses of one section, as in ". - .", skip the warning because their distance stays
    // fixed.
    warn_relative(_("binary sub applied to section relative value"));
  }
  return o.left - o.right;
}

// Comparing two addresses of one section, or two plain numbers, has a stable answer and gives no
// warning; a mix of sections does. The result is an absolute 0 or 1.
#define QUARRY_DEFINE_COMPARISON(Class, op_text, word, op)                                                        \
  void Class::print(FILE* stream) const { print_infix(stream, op_text); }                                         \
  uint64_t Class::value(const Eval_context& context) const {                                                      \
    QUARRY_OPERANDS(context);                                                                                     \
    if (o.left_section != o.right_section) warn_relative(_("binary " word " applied to section relative value")); \
    return o.left op o.right ? 1 : 0;                                                                             \
  }
// The comparisons are unsigned like the rest of the arithmetic, so -1 > 0 is true: -1 is 2^64 - 1
// here.
QUARRY_DEFINE_COMPARISON(Binary_eq, "==", "eq", ==)
QUARRY_DEFINE_COMPARISON(Binary_ne, "!=", "ne", !=)
QUARRY_DEFINE_COMPARISON(Binary_le, "<=", "le", <=)
QUARRY_DEFINE_COMPARISON(Binary_ge, ">=", "ge", >=)
QUARRY_DEFINE_COMPARISON(Binary_lt, "<", "lt", <)
QUARRY_DEFINE_COMPARISON(Binary_gt, ">", "gt", >)
#undef QUARRY_DEFINE_COMPARISON

#define QUARRY_DEFINE_EXTREMUM(Class, name, word, take_left)                                                 \
  void Class::print(FILE* stream) const { print_function(stream, name); }                                    \
  uint64_t Class::value(const Eval_context& context) const {                                                 \
    QUARRY_OPERANDS(context);                                                                                \
    if (o.left_section == o.right_section)                                                                   \
      *context.result_section = o.left_section;                                                              \
    else                                                                                                     \
      warn_relative(_(word " applied to section relative value"));                                           \
    if (o.left == o.right) {                                                                                 \
      raise_alignment(context, o.left_alignment > o.right_alignment ? o.left_alignment : o.right_alignment); \
      return o.left;                                                                                         \
    }                                                                                                        \
    bool left_wins = take_left;                                                                              \
    raise_alignment(context, left_wins ? o.left_alignment : o.right_alignment);                              \
    return left_wins ? o.left : o.right;                                                                     \
  }
QUARRY_DEFINE_EXTREMUM(Max_expression, "MAX", "max", o.left > o.right)
QUARRY_DEFINE_EXTREMUM(Min_expression, "MIN", "min", o.left < o.right)
#undef QUARRY_DEFINE_EXTREMUM
#undef QUARRY_OPERANDS

void Align_expression::print(FILE* stream) const { print_function(stream, "ALIGN"); }

// The left operand is the value and the right one the alignment. The request this node passes up
// comes from the alignment itself; any request made inside the operands is dropped, because both
// are evaluated with a null alignment pointer.
uint64_t Align_expression::value(const Eval_context& context) const {
  Output_section* alignment_section = nullptr;
  uint64_t alignment = eval_operand(context, right(), &alignment_section, nullptr);
  if (alignment_section != nullptr) warn_relative(_("aligning to section relative value"));
  // The value keeps its own section: ALIGN(.) inside a section is still an
  // address of that section.
  uint64_t value = eval_operand(context, left(), context.result_section, nullptr);
  // Alignments 0 and 1 change nothing. The early return also keeps 0 away from __builtin_clzll
  // below, whose result is undefined for it.
  if (alignment <= 1) return value;
  // Raises the caller's request and does not lower it, as raise_alignment does for the binary
  // operators.
  if (context.result_alignment != nullptr && *context.result_alignment < alignment) {
    // The largest power of two not above the alignment. For 0x30 there are 58 leading zeros, so
    // the shift is 63 - 58 = 5 and the power is 0x20; a power of two such as 0x1000 gives itself.
    uint64_t power = uint64_t(1) << (63 - __builtin_clzll(alignment));
    *context.result_alignment = power;
  }
  // Rounds up to a multiple of the full alignment, not of the power above: 0x31 aligned to 0x30 is
  // 0x60.
  return trove::align_to(value, alignment);
}

// Marks the symbols of both branches, although an evaluation will use just one of them.
void Trinary_expression::mark_referenced_symbols(Global_symbol_table* symtab) {
  first_->mark_referenced_symbols(symtab);
  second_->mark_referenced_symbols(symtab);
  third_->mark_referenced_symbols(symtab);
}

void Trinary_cond::print(FILE* stream) const {
  std::fprintf(stream, "(");
  first()->print(stream);
  std::fprintf(stream, " ? ");
  second()->print(stream);
  std::fprintf(stream, " : ");
  third()->print(stream);
  std::fprintf(stream, ")");
}

// Evaluates the condition and then the chosen branch alone, so "1 ? 2 : 1/0" reports nothing. That
// branch writes section and alignment straight to the caller: "1 ? . : 0" stays relative to dot's
// section. The condition's own section is dropped without a warning.
uint64_t Trinary_cond::value(const Eval_context& context) const {
  Output_section* condition_section = nullptr;
  uint64_t condition = eval_operand(context, first(), &condition_section, nullptr);
  const Expression* chosen = condition != 0 ? second() : third();
  return eval_operand(context, chosen, context.result_section, context.result_alignment);
}

void Section_expression::print(FILE* stream) const {
  std::fprintf(stream, "%s(%s)", command_name(), section_name_.c_str());
}

// Serves the functions that take a section name. An existing output section answers through
// section_value; failing that, the script's description answers through script_section_value,
// whose result is absolute because no section is recorded. With neither, or without a layout, it
// is an error and 0.
uint64_t Section_expression::value(const Eval_context& context) const {
  if (Output_section* section =
          context.layout != nullptr ? context.layout->lookup_output_section_by_name(section_name_.c_str()) : nullptr)
    return section_value(context, section);

  // A description the SECTIONS clause has, whose output section was never
  // made (nothing went into it), still answers.
  const Script_state* script = context.layout != nullptr ? context.layout->script_state() : nullptr;
  // Left unset here; they are read only after describe_output_section has returned true.
  uint64_t address, load_address, alignment, size;
  if (script != nullptr &&
      script->sections_plan().describe_output_section(section_name_, &address, &load_address, &alignment, &size))
    return script_section_value(address, load_address, alignment, size);

  report_error(_("%s called on nonexistent output section '%s'"), command_name(), section_name_.c_str());
  return 0;
}

// The section is recorded first, so the result is relative even while the address is unknown. In
// that case the value is marked invalid and 0 stands in for it. When ADDR is the whole expression
// and the caller passed no is_valid, the assertion in eval_maybe_dot then fails.
uint64_t Addr_expression::section_value(const Eval_context& context, Output_section* section) const {
  *context.result_section = section;
  Output_section_facts facts = describe_output_section(section);
  if (facts.address_valid) return facts.address;
  *context.is_valid = false;
  return 0;
}

uint64_t Addr_expression::script_section_value(uint64_t address, uint64_t, uint64_t, uint64_t) const { return address; }

const char* Addr_expression::command_name() const { return "ADDR"; }

uint64_t Alignof_expression::section_value(const Eval_context&, Output_section* section) const {
  return describe_output_section(section).alignment;
}

uint64_t Alignof_expression::script_section_value(uint64_t, uint64_t, uint64_t alignment, uint64_t) const {
  return alignment;
}

const char* Alignof_expression::command_name() const { return "ALIGNOF"; }

// A section with its own load address gives that as an absolute number. Otherwise the load address
// equals the section's address, and the result is relative to the section as with ADDR. Unlike
// ADDR, this requires the address to be set by now and does not mark the result invalid.
uint64_t Loadaddr_expression::section_value(const Eval_context& context, Output_section* section) const {
  Output_section_facts facts = describe_output_section(section);
  if (facts.has_load_address) return facts.load_address;
  if (!facts.address_valid) internal_unreachable();
  *context.result_section = section;
  return facts.address;
}

uint64_t Loadaddr_expression::script_section_value(uint64_t, uint64_t load_address, uint64_t, uint64_t) const {
  return load_address;
}

const char* Loadaddr_expression::command_name() const { return "LOADADDR"; }

// A size is a plain number, so no result section is set. It is the size described at this moment
// and can differ between evaluations while the section is still being filled.
uint64_t Sizeof_expression::section_value(const Eval_context&, Output_section* section) const {
  return describe_output_section(section).current_data_size;
}

uint64_t Sizeof_expression::script_section_value(uint64_t, uint64_t, uint64_t, uint64_t size) const { return size; }

const char* Sizeof_expression::command_name() const { return "SIZEOF"; }

// A name of exactly one dot is the location counter; a longer one such as ".text" is an ordinary
// symbol. The node is returned from a bare new, so the caller must see to its ownership, for
// example by handing it to a pool.
Expression* make_symbol_expression(const char* name, size_t length) {
  if (length == 1 && name[0] == '.') return new Dot_expression();
  return new Symbol_expression(std::string(name, length));
}

// Builds ALIGN(., maxpagesize) + (. & (maxpagesize - 1)): the next page boundary, plus dot's
// offset within its page. With dot at 0x12345 and a page size of 0x1000 this is 0x13000 + 0x345 =
// 0x13345; at 0x12000 it stays 0x12000. The mask works as an offset when the page size is a power
// of two. The last argument does not enter the result.
Expression* make_data_segment_align_expression(Expression_pool* pool, Expression* maxpagesize, Expression*) {
  Expression* one = pool->keep(new Integer_expression(1));
  Expression* mask = pool->keep(new Binary_sub(maxpagesize, one));
  Expression* offset = pool->keep(new Binary_bitwise_and(pool->keep(new Dot_expression()), mask));
  // maxpagesize now sits under two parents, the mask and this node, so ownership has to stay with
  // the pool; a parent that freed its operands would free it twice.
  Expression* aligned = pool->keep(new Align_expression(pool->keep(new Dot_expression()), maxpagesize));
  return pool->keep(new Binary_add(aligned, offset));
}

// The second argument is the whole result and the first is not used. No node is created, so
// printing shows just that expression.
Expression* make_data_segment_relro_end_expression(Expression*, Expression* expression) { return expression; }

Expression* make_data_segment_end_expression(Expression* expression) { return expression; }

}  // namespace quarry
