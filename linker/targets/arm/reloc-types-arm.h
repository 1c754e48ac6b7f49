// What the ARM scan and application share about each relocation type: its
// name for messages, the reference kinds the symbol predicates take, and
// the class that picks its arm of the scan.
//
// The relocation property table: one row per relocation code 0..130,
// with what the ABI says of it (its name, kind and instruction class), what
// this back end supports (implemented, overflow checked, group) and what
// its operation formula uses, derived by reading the formula once.
#ifndef LINKER_TARGETS_ARM_RELOC_TYPES_ARM_H
#define LINKER_TARGETS_ARM_RELOC_TYPES_ARM_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "linker/targets/scan-rules.h"

namespace quarry::arm {

// Reference kinds as the symbol predicates take them.
enum : uint8_t { ref_absolute = 1, ref_relative = 2, ref_tls = 4, ref_call = 8 };

enum class Reloc_class {
  none,          // nothing to reserve or write (NONE, V4BX, the vtable marks)
  absolute,      // the symbol's address itself
  relative,      // a distance from the place or from a base
  branch,        // a call or jump, through the PLT when the symbol needs one
  got,           // through a GOT entry
  got_base,      // relative to the GOT's origin
  tls,           // thread-local access
  dynamic_only,  // made by linkers for the dynamic linker, never by compilers
  unsupported,   // a type this back end does not apply
};

Reloc_class reloc_class(unsigned int type);
uint8_t reference_kinds(unsigned int type);
// "R_ARM_ABS32"; a type without a name gives its number as "reloc %u".
std::string reloc_name(unsigned int type);
// The bytes of the field a static relocation patches (0 for none).
unsigned int field_size(unsigned int type);
// The place holds a Thumb instruction.
bool is_thumb_type(unsigned int type);

enum class Arm_reloc_kind { static_reloc = 1, dynamic = 2, private_reloc = 3, obsolete = 4 };
enum class Arm_reloc_class { none = 0, data = 1, arm = 2, thumb16 = 3, thumb32 = 4, misc = 5 };
enum class Reloc_base {
  none = 0,
  symbol_base = 1,
  delta_base = 2,
  got_origin = 3,
  place = 4,
  place_aligned = 5,
  tls_block = 6,
  thread_pointer = 7,
};

// A node of a parsed operation formula, alive only while a row is built.
class Reloc_expr_node {
 public:
  explicit Reloc_expr_node(std::string name) : leaf_(true), name_(std::move(name)) {}
  explicit Reloc_expr_node(std::vector<std::unique_ptr<Reloc_expr_node>> children)
      : leaf_(false), children_(std::move(children)) {}
  bool is_leaf() const { return leaf_; }
  const std::string& name() const;
  size_t number_of_children() const;
  const Reloc_expr_node* child(size_t i) const;
  // "S" for a leaf, "( B S )" for an inner node.
  std::string text() const;

 private:
  bool leaf_;
  std::string name_;
  std::vector<std::unique_ptr<Reloc_expr_node>> children_;
};

// Parses a prefix formula such as "( - ( | ( + S A ) T ) P )".
std::unique_ptr<Reloc_expr_node> make_tree(const std::string& text);

struct Arm_reloc_property {
  Arm_reloc_property(unsigned int code, const char* name, Arm_reloc_kind kind, bool deprecated,
                     Arm_reloc_class insn_class, const std::string& operation, bool implemented, int group,
                     bool overflow_checked);

  unsigned int reloc_code;
  std::string reloc_name;
  Arm_reloc_kind kind;
  Arm_reloc_class insn_class;
  int group;
  uint64_t size_bytes = 0;
  uint64_t alignment = 1;
  Reloc_base base = Reloc_base::none;
  bool deprecated;
  bool implemented;
  bool overflow_checked;
  bool uses_got_slot = false;
  bool uses_plt_slot = false;
  bool or_thumb_bit = false;
  bool uses_segment_base = false;
  bool adds_addend = false;
  bool refers_to_symbol = false;
};

// The rows of codes 0..130, built once per process and read-only after.
class Arm_reloc_property_index {
 public:
  Arm_reloc_property_index();
  // The row of CODE, or null; CODE above 255 is an internal error.
  const Arm_reloc_property* get_reloc_property(unsigned int code) const;
  // The row when CODE is an implemented static relocation, else null.
  const Arm_reloc_property* get_implemented_static_reloc_property(unsigned int code) const;
  // "reloc R_ARM_ABS32", "dynamic reloc R_ARM_COPY", "invalid reloc 200".
  std::string reloc_name_in_error_message(unsigned int code) const;

 private:
  std::unique_ptr<Arm_reloc_property> rows_[256];
};

const Arm_reloc_property_index& arm_reloc_property_index();

// The reference kinds' part of the IFUNC rule of the scans (scan-rules.h).
inline constexpr Ifunc_plt_rule ifunc_plt_rule{reference_kinds, ref_tls, Ifunc_tls_reference::not_through_plt};

}  // namespace quarry::arm

#endif
