// Script expressions: the tree the grammar builds for every numeric
// expression of a script, a --defsym or a SECTIONS, MEMORY or PHDRS clause,
// and its evaluation. A value is an unsigned 64-bit number, optionally
// relative to an output section (it still holds the full address) and with
// the alignment it needs.
#ifndef LINKER_SCRIPT_EXPRESSION_H
#define LINKER_SCRIPT_EXPRESSION_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace quarry {

// Only pointers to these types appear below, so forward declarations are enough and users of this
// header do not depend on the definitions.
class Global_symbol_table;
class Output_layout;
class Output_section;

// What one evaluation sees; built by eval_maybe_dot.
struct Eval_context {
  const Global_symbol_table* symtab;
  const Output_layout* layout;
  // The caller of each eval function supplies this flag, so one ASSERT node can be evaluated with
  // or without its check being wanted.
  bool check_assertions;
  // Kept apart from dot_value because 0 is a legitimate location: a zero dot cannot stand for "no
  // dot here".
  bool is_dot_available;
  uint64_t dot_value;
  Output_section* dot_section;
  // The pointers from here on carry answers besides the number. Nodes get the context as const,
  // which fixes the pointers but not what they point to, so a node can still write through them.
  Output_section** result_section;
  uint64_t* result_alignment;
  int* type;
  int* visibility;
  int* nonvis;
  bool* is_valid;
};

// Base of the tree nodes. An outside caller starts at one of the eval functions; nodes then
// compute recursively through value(), each asking its operands. Evaluation is const, so one tree
// can be evaluated repeatedly with different contexts.
class Expression {
 public:
  Expression() = default;
  // Must stay virtual: the pool deletes nodes through Expression pointers, and a derived node may
  // own strings that have to be destroyed too.
  virtual ~Expression() = default;
  // Nodes refer to each other by address and are handled through base pointers, so a copy would
  // slice the node or blur which object the pool owns.
  Expression(const Expression&) = delete;
  Expression& operator=(const Expression&) = delete;

  virtual void print(FILE* stream) const = 0;
  virtual uint64_t value(const Eval_context& context) const = 0;
  // The default does nothing, which suits nodes that name no symbol. Defined_expression keeps it
  // as well, so testing a name with DEFINED does not mark that symbol as referenced. A new node
  // type with operands has to override this, or the symbols below it go unmarked.
  virtual void mark_referenced_symbols(Global_symbol_table*) {}

  // No dot, no out values.
  uint64_t eval(const Global_symbol_table* symtab, const Output_layout* layout, bool check_assertions) const;
  // Has no parameters for symbol type, visibility or validity; a caller that needs those answers
  // must use eval_maybe_dot.
  uint64_t eval_with_dot(const Global_symbol_table* symtab, const Output_layout* layout, bool check_assertions,
                         uint64_t dot_value, Output_section* dot_section, Output_section** result_section,
                         uint64_t* result_alignment, bool is_section_dot_assignment) const;
  // The widest form. is_section_dot_assignment has no counterpart in Eval_context, so it can
  // influence this function but is invisible to the nodes.
  uint64_t eval_maybe_dot(const Global_symbol_table* symtab, const Output_layout* layout, bool check_assertions,
                          bool is_dot_available, uint64_t dot_value, Output_section* dot_section,
                          Output_section** result_section, uint64_t* result_alignment, int* type, int* visibility,
                          int* nonvis, bool is_section_dot_assignment, bool* is_valid) const;

 protected:
  // An operand evaluated in the caller's context, with its own result
  // section (and, when asked, alignment).
  static uint64_t eval_operand(const Eval_context& context, const Expression* operand, Output_section** section,
                               uint64_t* alignment);
};

// Nodes do not own their operands: every node made while parsing belongs to
// the pool of the script state it was parsed into (DATA_SEGMENT_ALIGN shares
// one operand between two places, and a syntax error leaves half-built trees
// that must still be freed).
class Expression_pool {
 public:
  // Takes ownership and returns the same pointer, so a new node can be registered and handed on in
  // one step. Pass each node once only: a second call would create a second owner and the node
  // would be deleted twice.
  Expression* keep(Expression* expression) {
    nodes_.emplace_back(expression);
    return expression;
  }
  size_t size() const { return nodes_.size(); }

 private:
  // Growth of the vector moves the owning pointers, not the nodes, so operand pointers held by
  // other nodes stay valid. Destroying the pool frees every kept node, so no tree may be used
  // after that.
  std::vector<std::unique_ptr<Expression>> nodes_;
};

// The stored number is unsigned: a -4 converted to it becomes 0xfffffffffffffffc, and the sign is
// not remembered.
class Integer_expression : public Expression {
 public:
  explicit Integer_expression(uint64_t value) : value_(value) {}
  void print(FILE* stream) const override;
  uint64_t value(const Eval_context& context) const override;

 private:
  uint64_t value_;
};

// Holds the name rather than a resolved symbol, so the tree can be built before the symbol has a
// value; the lookup has to wait for the context's symbol table. The string is the node's own copy.
class Symbol_expression : public Expression {
 public:
  explicit Symbol_expression(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  void print(FILE* stream) const override;
  uint64_t value(const Eval_context& context) const override;
  void mark_referenced_symbols(Global_symbol_table* symtab) override;

 private:
  std::string name_;
};

// Has no state: the location comes from the context, so the same node can give a different number
// at each place it is evaluated.
class Dot_expression : public Expression {
 public:
  void print(FILE* stream) const override;
  uint64_t value(const Eval_context& context) const override;
};

class Defined_expression : public Expression {
 public:
  explicit Defined_expression(std::string name) : name_(std::move(name)) {}
  void print(FILE* stream) const override;
  uint64_t value(const Eval_context& context) const override;

 private:
  std::string name_;
};

class Constant_expression : public Expression {
 public:
  enum Constant_kind { MAXPAGESIZE = 0, COMMONPAGESIZE = 1 };
  // Reports an unknown name, which then acts as MAXPAGESIZE.
  Constant_expression(const char* name, size_t length);
  void print(FILE* stream) const override;
  uint64_t value(const Eval_context& context) const override;

 private:
  // Records which page size is wanted, not its number, so the node can be built before that number
  // is settled.
  int kind_;
};

class Sizeof_headers_expression : public Expression {
 public:
  void print(FILE* stream) const override;
  uint64_t value(const Eval_context& context) const override;
};

class Unary_expression : public Expression {
 public:
  explicit Unary_expression(Expression* operand) : operand_(operand) {}
  void mark_referenced_symbols(Global_symbol_table* symtab) override;

 protected:
  // Unlike eval_operand this has no alignment parameter, so a node that must see its operand's
  // alignment cannot get it this way.
  uint64_t operand_value(const Eval_context& context, Output_section** section) const;
  void print_function(FILE* stream, const char* name) const;
  // Derived classes get a const view: they can evaluate or print the operand but not call the
  // non-const marking, which is left to this base class.
  const Expression* operand() const { return operand_; }

 private:
  Expression* operand_;
};

// Declares print and value but defines neither, so each class named below needs both bodies
// elsewhere. It fits only nodes with no data beyond the operand; Assert_expression and
// Segment_start_expression carry a string and are written out.
#define QUARRY_UNARY_EXPRESSION(Class)                                 \
  class Class : public Unary_expression {                              \
   public:                                                             \
    explicit Class(Expression* operand) : Unary_expression(operand) {} \
    void print(FILE* stream) const override;                           \
    uint64_t value(const Eval_context& context) const override;        \
  };
QUARRY_UNARY_EXPRESSION(Unary_minus)
QUARRY_UNARY_EXPRESSION(Unary_logical_not)
QUARRY_UNARY_EXPRESSION(Unary_bitwise_not)
QUARRY_UNARY_EXPRESSION(Absolute_expression)
#undef QUARRY_UNARY_EXPRESSION

class Assert_expression : public Unary_expression {
 public:
  Assert_expression(Expression* operand, std::string message)
      : Unary_expression(operand), message_(std::move(message)) {}
  void print(FILE* stream) const override;
  uint64_t value(const Eval_context& context) const override;

 private:
  std::string message_;
};

// The default value is the base class's operand, so symbols used in it are reached by the
// inherited marking. The argument order follows the script: SEGMENT_START("text", 0x400000) passes
// the name first.
class Segment_start_expression : public Unary_expression {
 public:
  Segment_start_expression(std::string segment_name, Expression* default_value)
      : Unary_expression(default_value), segment_name_(std::move(segment_name)) {}
  void print(FILE* stream) const override;
  uint64_t value(const Eval_context& context) const override;

 private:
  std::string segment_name_;
};

class Binary_expression : public Expression {
 public:
  Binary_expression(Expression* left, Expression* right) : left_(left), right_(right) {}
  void mark_referenced_symbols(Global_symbol_table* symtab) override;

 protected:
  const Expression* left() const { return left_; }
  const Expression* right() const { return right_; }
  void print_infix(FILE* stream, const char* op) const;
  void print_function(FILE* stream, const char* name) const;

 private:
  // Not owned, so left and right may be the same node, or one shared with another tree, without a
  // double delete.
  Expression* left_;
  Expression* right_;
};

// Each class receives the context, not two finished numbers, so its value() decides which sides to
// evaluate and which section and alignment the result reports.
#define QUARRY_BINARY_EXPRESSION(Class)                                            \
  class Class : public Binary_expression {                                         \
   public:                                                                         \
    Class(Expression* left, Expression* right) : Binary_expression(left, right) {} \
    void print(FILE* stream) const override;                                       \
    uint64_t value(const Eval_context& context) const override;                    \
  };
QUARRY_BINARY_EXPRESSION(Binary_mult)
QUARRY_BINARY_EXPRESSION(Binary_div)
QUARRY_BINARY_EXPRESSION(Binary_mod)
QUARRY_BINARY_EXPRESSION(Binary_add)
QUARRY_BINARY_EXPRESSION(Binary_sub)
QUARRY_BINARY_EXPRESSION(Binary_lshift)
QUARRY_BINARY_EXPRESSION(Binary_rshift)
QUARRY_BINARY_EXPRESSION(Binary_eq)
QUARRY_BINARY_EXPRESSION(Binary_ne)
QUARRY_BINARY_EXPRESSION(Binary_le)
QUARRY_BINARY_EXPRESSION(Binary_ge)
QUARRY_BINARY_EXPRESSION(Binary_lt)
QUARRY_BINARY_EXPRESSION(Binary_gt)
QUARRY_BINARY_EXPRESSION(Binary_bitwise_and)
QUARRY_BINARY_EXPRESSION(Binary_bitwise_xor)
QUARRY_BINARY_EXPRESSION(Binary_bitwise_or)
QUARRY_BINARY_EXPRESSION(Binary_logical_and)
QUARRY_BINARY_EXPRESSION(Binary_logical_or)
QUARRY_BINARY_EXPRESSION(Max_expression)
QUARRY_BINARY_EXPRESSION(Min_expression)
QUARRY_BINARY_EXPRESSION(Align_expression)
#undef QUARRY_BINARY_EXPRESSION

class Trinary_expression : public Expression {
 public:
  Trinary_expression(Expression* first, Expression* second, Expression* third)
      : first_(first), second_(second), third_(third) {}
  void mark_referenced_symbols(Global_symbol_table* symtab) override;

 protected:
  const Expression* first() const { return first_; }
  const Expression* second() const { return second_; }
  const Expression* third() const { return third_; }

 private:
  Expression* first_;
  Expression* second_;
  Expression* third_;
};

class Trinary_cond : public Trinary_expression {
 public:
  using Trinary_expression::Trinary_expression;
  void print(FILE* stream) const override;
  uint64_t value(const Eval_context& context) const override;
};

// ADDR, ALIGNOF, LOADADDR and SIZEOF of a named output section.
class Section_expression : public Expression {
 public:
  explicit Section_expression(std::string section_name) : section_name_(std::move(section_name)) {}
  void print(FILE* stream) const override;
  uint64_t value(const Eval_context& context) const override;
  // The shared value() finds the section; a subclass only picks the wanted property. This form
  // reads it from an Output_section.
  virtual uint64_t section_value(const Eval_context& context, Output_section* section) const = 0;
  // The same choice made from plain numbers, for use without an Output_section. Given address
  // 0x1000, load address 0x2000, alignment 16 and size 64, ADDR means 0x1000, LOADADDR 0x2000,
  // ALIGNOF 16 and SIZEOF 64. Both forms must pick the same property.
  virtual uint64_t script_section_value(uint64_t address, uint64_t load_address, uint64_t alignment,
                                        uint64_t size) const = 0;
  // The subclasses do not override print, so the shared one depends on this for the keyword.
  virtual const char* command_name() const = 0;

 private:
  std::string section_name_;
};

#define QUARRY_SECTION_EXPRESSION(Class)                                                         \
  class Class : public Section_expression {                                                      \
   public:                                                                                       \
    explicit Class(std::string section_name) : Section_expression(std::move(section_name)) {}    \
    uint64_t section_value(const Eval_context& context, Output_section* section) const override; \
    uint64_t script_section_value(uint64_t address, uint64_t load_address, uint64_t alignment,   \
                                  uint64_t size) const override;                                 \
    const char* command_name() const override;                                                   \
  };
QUARRY_SECTION_EXPRESSION(Addr_expression)
QUARRY_SECTION_EXPRESSION(Alignof_expression)
QUARRY_SECTION_EXPRESSION(Loadaddr_expression)
QUARRY_SECTION_EXPRESSION(Sizeof_expression)
#undef QUARRY_SECTION_EXPRESSION

// A symbol node, or the dot node for ".".
Expression* make_symbol_expression(const char* name, size_t length);
// ALIGN(., MAXPAGESIZE) + (. & (MAXPAGESIZE - 1)); COMMONPAGESIZE is unused.
Expression* make_data_segment_align_expression(Expression_pool* pool, Expression* maxpagesize,
                                               Expression* commonpagesize);
Expression* make_data_segment_relro_end_expression(Expression* offset, Expression* expression);
Expression* make_data_segment_end_expression(Expression* expression);

}  // namespace quarry

#endif
