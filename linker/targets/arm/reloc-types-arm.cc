// The ARM relocation types: their names for messages, the class and the
// reference kinds each one takes in the scan, and the relocation property
// table, built once by reading each type's operation formula.
#include "linker/targets/arm/reloc-types-arm.h"

#include <cstdio>
#include <set>
#include <sstream>

#include "linker/base/errors.h"
#include "linker/targets/arm/reloc-numbers-arm.h"
#include "utility/check.h"

namespace quarry::arm {

using namespace elf;

namespace {

// Indexed by relocation number, so the position is the value: entry 2 is R_ARM_ABS32. Codes 0 to
// 111 stand here without a gap; reloc_name handles the few named codes above them one by one.
const char* const names[] = {
    "R_ARM_NONE",
    "R_ARM_PC24",
    "R_ARM_ABS32",
    "R_ARM_REL32",
    "R_ARM_LDR_PC_G0",
    "R_ARM_ABS16",
    "R_ARM_ABS12",
    "R_ARM_THM_ABS5",
    "R_ARM_ABS8",
    "R_ARM_SBREL32",
    "R_ARM_THM_CALL",
    "R_ARM_THM_PC8",
    "R_ARM_BREL_ADJ",
    "R_ARM_TLS_DESC",
    "R_ARM_THM_SWI8",
    "R_ARM_XPC25",
    "R_ARM_THM_XPC22",
    "R_ARM_TLS_DTPMOD32",
    "R_ARM_TLS_DTPOFF32",
    "R_ARM_TLS_TPOFF32",
    "R_ARM_COPY",
    "R_ARM_GLOB_DAT",
    "R_ARM_JUMP_SLOT",
    "R_ARM_RELATIVE",
    "R_ARM_GOTOFF32",
    "R_ARM_BASE_PREL",
    "R_ARM_GOT_BREL",
    "R_ARM_PLT32",
    "R_ARM_CALL",
    "R_ARM_JUMP24",
    "R_ARM_THM_JUMP24",
    "R_ARM_BASE_ABS",
    "R_ARM_ALU_PCREL_7_0",
    "R_ARM_ALU_PCREL_15_8",
    "R_ARM_ALU_PCREL_23_15",
    "R_ARM_LDR_SBREL_11_0_NC",
    "R_ARM_ALU_SBREL_19_12_NC",
    "R_ARM_ALU_SBREL_27_20_CK",
    "R_ARM_TARGET1",
    "R_ARM_SBREL31",
    "R_ARM_V4BX",
    "R_ARM_TARGET2",
    "R_ARM_PREL31",
    "R_ARM_MOVW_ABS_NC",
    "R_ARM_MOVT_ABS",
    "R_ARM_MOVW_PREL_NC",
    "R_ARM_MOVT_PREL",
    "R_ARM_THM_MOVW_ABS_NC",
    "R_ARM_THM_MOVT_ABS",
    "R_ARM_THM_MOVW_PREL_NC",
    "R_ARM_THM_MOVT_PREL",
    "R_ARM_THM_JUMP19",
    "R_ARM_THM_JUMP6",
    "R_ARM_THM_ALU_PREL_11_0",
    "R_ARM_THM_PC12",
    "R_ARM_ABS32_NOI",
    "R_ARM_REL32_NOI",
    "R_ARM_ALU_PC_G0_NC",
    "R_ARM_ALU_PC_G0",
    "R_ARM_ALU_PC_G1_NC",
    "R_ARM_ALU_PC_G1",
    "R_ARM_ALU_PC_G2",
    "R_ARM_LDR_PC_G1",
    "R_ARM_LDR_PC_G2",
    "R_ARM_LDRS_PC_G0",
    "R_ARM_LDRS_PC_G1",
    "R_ARM_LDRS_PC_G2",
    "R_ARM_LDC_PC_G0",
    "R_ARM_LDC_PC_G1",
    "R_ARM_LDC_PC_G2",
    "R_ARM_ALU_SB_G0_NC",
    "R_ARM_ALU_SB_G0",
    "R_ARM_ALU_SB_G1_NC",
    "R_ARM_ALU_SB_G1",
    "R_ARM_ALU_SB_G2",
    "R_ARM_LDR_SB_G0",
    "R_ARM_LDR_SB_G1",
    "R_ARM_LDR_SB_G2",
    "R_ARM_LDRS_SB_G0",
    "R_ARM_LDRS_SB_G1",
    "R_ARM_LDRS_SB_G2",
    "R_ARM_LDC_SB_G0",
    "R_ARM_LDC_SB_G1",
    "R_ARM_LDC_SB_G2",
    "R_ARM_MOVW_BREL_NC",
    "R_ARM_MOVT_BREL",
    "R_ARM_MOVW_BREL",
    "R_ARM_THM_MOVW_BREL_NC",
    "R_ARM_THM_MOVT_BREL",
    "R_ARM_THM_MOVW_BREL",
    "R_ARM_TLS_GOTDESC",
    "R_ARM_TLS_CALL",
    "R_ARM_TLS_DESCSEQ",
    "R_ARM_THM_TLS_CALL",
    "R_ARM_PLT32_ABS",
    "R_ARM_GOT_ABS",
    "R_ARM_GOT_PREL",
    "R_ARM_GOT_BREL12",
    "R_ARM_GOTOFF12",
    "R_ARM_GOTRELAX",
    "R_ARM_GNU_VTENTRY",
    "R_ARM_GNU_VTINHERIT",
    "R_ARM_THM_JUMP11",
    "R_ARM_THM_JUMP8",
    "R_ARM_TLS_GD32",
    "R_ARM_TLS_LDM32",
    "R_ARM_TLS_LDO32",
    "R_ARM_TLS_IE32",
    "R_ARM_TLS_LE32",
    "R_ARM_TLS_LDO12",
    "R_ARM_TLS_LE12",
    "R_ARM_TLS_IE12GP",
};
// Catches a missing or surplus entry, but not two entries in the wrong order, which would compile
// and give wrong names.
static_assert(sizeof names / sizeof names[0] == R_ARM_TLS_IE12GP + 1);

}  // namespace

// Has an answer for every number: the table first, then the named codes above it, then text such
// as "reloc 115". The property index builds its rows from these names and replaces that fallback
// for the private codes.
std::string reloc_name(unsigned int type) {
  if (type < sizeof names / sizeof names[0]) return names[type];
  if (type == R_ARM_ME_TOO) return "R_ARM_ME_TOO";
  if (type == R_ARM_THM_TLS_DESCSEQ16) return "R_ARM_THM_TLS_DESCSEQ16";
  if (type == R_ARM_THM_TLS_DESCSEQ32) return "R_ARM_THM_TLS_DESCSEQ32";
  if (type == R_ARM_THM_GOT_BREL12) return "R_ARM_THM_GOT_BREL12";
  if (type == R_ARM_IRELATIVE) return "R_ARM_IRELATIVE";
  // "reloc ", the ten digits of the largest 32-bit value and the terminator take 17 bytes, so the
  // text is never cut.
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "reloc %u", type);
  return buffer;
}

// Sorts a type by how its value is formed; reference_kinds and field_size below build on the
// answer. The code lists of the property index are separate and neither side reads the other, so a
// new type has to be entered in both.
Reloc_class reloc_class(unsigned int type) {
  switch (type) {
    // None of these stores a symbol's value: R_ARM_V4BX only marks a BX instruction, and the two
    // GNU types describe C++ vtables for section garbage collection.
    case R_ARM_NONE:
    case R_ARM_V4BX:
    case R_ARM_GNU_VTENTRY:
    case R_ARM_GNU_VTINHERIT:
      return Reloc_class::none;
    case R_ARM_ABS32:
    case R_ARM_ABS32_NOI:
    case R_ARM_ABS16:
    case R_ARM_ABS12:
    case R_ARM_THM_ABS5:
    case R_ARM_ABS8:
    case R_ARM_BASE_ABS:
    case R_ARM_MOVW_ABS_NC:
    case R_ARM_MOVT_ABS:
    case R_ARM_THM_MOVW_ABS_NC:
    case R_ARM_THM_MOVT_ABS:
      return Reloc_class::absolute;
    case R_ARM_REL32:
    case R_ARM_LDR_PC_G0:
    case R_ARM_SBREL32:
    case R_ARM_THM_PC8:
    case R_ARM_BASE_PREL:
    case R_ARM_MOVW_PREL_NC:
    case R_ARM_MOVT_PREL:
    case R_ARM_THM_MOVW_PREL_NC:
    case R_ARM_THM_MOVT_PREL:
    case R_ARM_THM_ALU_PREL_11_0:
    case R_ARM_THM_PC12:
    case R_ARM_REL32_NOI:
      return Reloc_class::relative;
    case R_ARM_THM_CALL:
    case R_ARM_PLT32:
    case R_ARM_CALL:
    case R_ARM_JUMP24:
    case R_ARM_THM_JUMP24:
    case R_ARM_SBREL31:
    case R_ARM_PREL31:
    case R_ARM_THM_JUMP19:
    case R_ARM_THM_JUMP6:
    case R_ARM_THM_JUMP11:
    case R_ARM_THM_JUMP8:
      return Reloc_class::branch;
    case R_ARM_GOT_BREL:
    case R_ARM_GOT_ABS:
    case R_ARM_GOT_PREL:
      return Reloc_class::got;
    case R_ARM_GOTOFF32:
    case R_ARM_GOTOFF12:
      return Reloc_class::got_base;
    case R_ARM_TLS_GD32:
    case R_ARM_TLS_LDM32:
    case R_ARM_TLS_LDO32:
    case R_ARM_TLS_IE32:
    case R_ARM_TLS_LE32:
      return Reloc_class::tls;
    case R_ARM_COPY:
    case R_ARM_GLOB_DAT:
    case R_ARM_JUMP_SLOT:
    case R_ARM_RELATIVE:
    // The ARM ELF ABI leaves the meaning of TARGET1 and TARGET2 to the platform. In this class
    // they have no reference kinds and a field size of 0, so a caller that wants the real answers
    // must pass the type they stand for.
    case R_ARM_TARGET1:
    case R_ARM_TARGET2:
      return Reloc_class::dynamic_only;
    default:
      // The group relocations and the BREL MOVW/MOVT forms are relative.
      if (type >= R_ARM_ALU_PC_G0_NC && type <= R_ARM_THM_MOVW_BREL) return Reloc_class::relative;
      // Also the answer for numbers that no list names, so any input gets a class.
      return Reloc_class::unsupported;
  }
}

// Returns a set of ref_ bits. The classes none, dynamic_only and unsupported all give 0, so a
// caller that must tell an unsupported type from one that needs nothing has to ask reloc_class.
uint8_t reference_kinds(unsigned int type) {
  switch (reloc_class(type)) {
    case Reloc_class::absolute:
      return ref_absolute;
    case Reloc_class::relative:
      return ref_relative;
    case Reloc_class::branch:
      // An unwind entry's personality routine is reached like a call.
      return type == R_ARM_SBREL31 ? ref_relative : ref_call | ref_relative;
    case Reloc_class::got:
    case Reloc_class::got_base:
      return ref_absolute;
    case Reloc_class::tls:
      return ref_tls;
    default:
      return 0;
  }
}

// Lists the Thumb types that reloc_class supports. Others with THM in their names, such as
// R_ARM_THM_XPC22 and R_ARM_THM_TLS_CALL, give false here and are unsupported there.
bool is_thumb_type(unsigned int type) {
  switch (type) {
    case R_ARM_THM_ABS5:
    case R_ARM_THM_CALL:
    case R_ARM_THM_PC8:
    case R_ARM_THM_JUMP24:
    case R_ARM_THM_MOVW_ABS_NC:
    case R_ARM_THM_MOVT_ABS:
    case R_ARM_THM_MOVW_PREL_NC:
    case R_ARM_THM_MOVT_PREL:
    case R_ARM_THM_JUMP19:
    case R_ARM_THM_JUMP6:
    case R_ARM_THM_ALU_PREL_11_0:
    case R_ARM_THM_PC12:
    case R_ARM_THM_MOVW_BREL_NC:
    case R_ARM_THM_MOVT_BREL:
    case R_ARM_THM_MOVW_BREL:
    case R_ARM_THM_JUMP11:
    case R_ARM_THM_JUMP8:
      return true;
    default:
      return false;
  }
}

unsigned int field_size(unsigned int type) {
  switch (type) {
    // These must be named: they share class none with R_ARM_V4BX, whose field is a whole
    // instruction, so the default below would answer 4 for them too.
    case R_ARM_NONE:
    case R_ARM_GNU_VTENTRY:
    case R_ARM_GNU_VTINHERIT:
      return 0;
    case R_ARM_ABS8:
      return 1;
    case R_ARM_ABS16:
    case R_ARM_THM_ABS5:
    case R_ARM_THM_PC8:
    case R_ARM_THM_JUMP6:
    case R_ARM_THM_JUMP11:
    case R_ARM_THM_JUMP8:
      return 2;
    default:
      // By default a supported type covers a 32-bit word or instruction, which includes the Thumb
      // instructions made of two halfwords. Types that are unsupported or left to the dynamic
      // linker get 0.
      return reloc_class(type) == Reloc_class::unsupported || reloc_class(type) == Reloc_class::dynamic_only ? 0 : 4;
  }
}

// The relocation property table.

const std::string& Reloc_expr_node::name() const {
  internal_assert(leaf_);
  return name_;
}

// Asserts on a leaf instead of returning 0, so callers test is_leaf() first, as is_application
// does.
size_t Reloc_expr_node::number_of_children() const {
  internal_assert(!leaf_);
  return children_.size();
}

const Reloc_expr_node* Reloc_expr_node::child(size_t i) const {
  internal_assert(!leaf_ && i < children_.size());
  return children_[i].get();
}

// The inverse of make_tree for formulas with single spaces between tokens. The property
// constructor relies on this exact spacing when it compares subtrees with literal text.
std::string Reloc_expr_node::text() const {
  if (leaf_) return name_;
  std::string s = "(";
  for (const auto& c : children_) s += " " + c->text();
  return s + " )";
}

// Reads a prefix formula in which every token, brackets included, is set off by white space; "(B"
// would be taken as the name of a leaf. Finished nodes wait in one flat list, and the stack holds,
// for each open bracket, the length of that list when the bracket was met.
std::unique_ptr<Reloc_expr_node> make_tree(const std::string& text) {
  std::istringstream in(text);
  std::string token;
  std::vector<size_t> open;
  std::vector<std::unique_ptr<Reloc_expr_node>> nodes;
  while (in >> token) {
    if (token == "(") {
      open.push_back(nodes.size());
    } else if (token == ")") {
      internal_assert(!open.empty());
      // Everything from index k on belongs to the bracket being closed. For "( - ( + S A ) P )"
      // the first ")" finds k = 1 and folds +, S and A into one node, leaving two; P makes three,
      // and the last ")" finds k = 0 and folds them into the root.
      const size_t k = open.back();
      open.pop_back();
      std::vector<std::unique_ptr<Reloc_expr_node>> children;
      for (size_t i = k; i < nodes.size(); ++i) children.push_back(std::move(nodes[i]));
      // The slots from k on hold only moved-from null pointers. Cutting them off first puts the
      // new node where its first child stood, which keeps the operands in order.
      nodes.resize(k);
      nodes.push_back(std::make_unique<Reloc_expr_node>(std::move(children)));
    } else {
      nodes.push_back(std::make_unique<Reloc_expr_node>(token));
    }
  }
  // Exactly one finished tree must remain. An unclosed bracket, an empty text or two formulas side
  // by side fail here.
  internal_assert(open.empty() && nodes.size() == 1);
  return std::move(nodes.front());
}

namespace {

// The inner node whose operator is OP, or null.
bool is_application(const Reloc_expr_node* node, const char* op) {
  // The leaf test has to come first, since number_of_children() and child() assert on a leaf, and
  // name() asserts on an inner node.
  return !node->is_leaf() && node->number_of_children() > 0 && node->child(0)->is_leaf() &&
         node->child(0)->name() == op;
}

}  // namespace

// Size and alignment follow from the kind and instruction class, the other derived fields from the
// formula. The formula is peeled from the outside in a fixed order: subtracted base, Thumb bit,
// addend, function of S. Each step that matches moves node to its first operand. For
// R_ARM_GOT_BREL, "( - ( + ( GOT S ) A ) GOT_ORG )" sets the base to got_origin, then adds_addend,
// then uses_got_slot, and ends at S.
Arm_reloc_property::Arm_reloc_property(unsigned int code, const char* name, Arm_reloc_kind kind, bool deprecated,
                                       Arm_reloc_class insn_class, const std::string& operation, bool implemented,
                                       int group, bool overflow_checked)
    : reloc_code(code),
      reloc_name(name),
      kind(kind),
      insn_class(insn_class),
      group(group),
      deprecated(deprecated),
      implemented(implemented),
      overflow_checked(overflow_checked) {
  if (kind == Arm_reloc_kind::static_reloc) {
    switch (insn_class) {
      case Arm_reloc_class::data:
        // Code 8 is R_ARM_ABS8 and code 5 is R_ARM_ABS16. The alignment keeps its initial 1,
        // because data fields may lie at any byte; the instruction classes below raise it.
        size_bytes = code == 8 ? 1 : code == 5 ? 2 : 4;
        break;
      case Arm_reloc_class::arm:
        size_bytes = 4;
        alignment = 4;
        break;
      case Arm_reloc_class::thumb16:
        size_bytes = 2;
        alignment = 2;
        break;
      case Arm_reloc_class::thumb32:
        size_bytes = 4;
        alignment = 2;
        break;
      case Arm_reloc_class::misc:
        // Code 40 is R_ARM_V4BX, which applies to an ARM instruction. The other types of this
        // class keep size 0.
        if (code == 40) {
          size_bytes = 4;
          alignment = 4;
        }
        break;
      default:
        internal_unreachable();
    }
  } else if (kind == Arm_reloc_kind::dynamic && code != 20) {
    // Code 20, R_ARM_COPY, is kept out by the condition: it has the dynamic linker copy a whole
    // object, so there is no word-sized field to describe.
    size_bytes = 4;
    alignment = 4;
  }
  // Without a formula the base stays none and all operand flags stay false, while the size set
  // above remains: R_ARM_TLS_DESC has 4 bytes and no operands.
  if (operation == "NONE") return;
  const std::unique_ptr<Reloc_expr_node> root = make_tree(operation);
  const Reloc_expr_node* node = root.get();
  if (is_application(node, "-")) {
    internal_assert(node->number_of_children() == 3);
    // The subtracted operand may be a leaf or an application, so it is compared in text form,
    // which covers both. A base that is not in this list is a mistake in the formula table and
    // stops here.
    const std::string b = node->child(2)->text();
    if (b == "( B S )") {
      base = Reloc_base::symbol_base;
      uses_segment_base = true;
    } else if (b == "( DELTA_B ( S ) )")
      base = Reloc_base::delta_base;
    else if (b == "GOT_ORG")
      base = Reloc_base::got_origin;
    else if (b == "P")
      base = Reloc_base::place;
    else if (b == "Pa")
      base = Reloc_base::place_aligned;
    else if (b == "TLS")
      base = Reloc_base::tls_block;
    else if (b == "tp")
      base = Reloc_base::thread_pointer;
    else
      internal_unreachable();
    node = node->child(1);
  }
  // The Thumb bit is set in S + A before the base is subtracted, so the OR becomes the outermost
  // operator only now. A formula nested the other way round would fail one of the assertions
  // below.
  if (is_application(node, "|")) {
    internal_assert(node->number_of_children() == 3 && node->child(2)->is_leaf() && node->child(2)->name() == "T");
    or_thumb_bit = true;
    node = node->child(1);
  }
  if (is_application(node, "+")) {
    internal_assert(node->number_of_children() == 3 && node->child(2)->is_leaf() && node->child(2)->name() == "A");
    adds_addend = true;
    node = node->child(1);
  }
  // What is left is S or one function applied to S. B sets the segment flag but not the base, so
  // R_ARM_BASE_PREL, "( - ( + ( B S ) A ) P )", ends with base place and uses_segment_base true.
  if (!node->is_leaf()) {
    internal_assert(node->child(0)->is_leaf() && node->number_of_children() == 2 && node->child(1)->is_leaf() &&
                    node->child(1)->name() == "S");
    const std::string& f = node->child(0)->name();
    if (f == "B")
      uses_segment_base = true;
    else if (f == "GOT")
      uses_got_slot = true;
    else if (f == "PLT")
      uses_plt_slot = true;
    else
      internal_assert(f == "Module" || f == "DELTA_B");
    node = node->child(1);
  }
  // Everything around S must have been peeled off by now; a leftover operator or another leaf
  // means a formula this reader does not know. Hence every type with a formula refers to the
  // symbol.
  internal_assert(node->is_leaf() && node->name() == "S");
  refers_to_symbol = true;
}

namespace {

// Codes in the lists below, as sets.
struct Codes {
  std::set<unsigned int> set;
  // Both ends of a range are included, so R{27, 30} adds four codes and R{9, 9} adds one.
  Codes(std::initializer_list<std::pair<unsigned int, unsigned int>> ranges) {
    for (auto [first, last] : ranges)
      for (unsigned int c = first; c <= last; ++c) set.insert(c);
  }
  bool has(unsigned int c) const { return set.count(c) != 0; }
};

using R = std::pair<unsigned int, unsigned int>;

// Gives the formula for code C in the prefix form make_tree reads. The search is linear, but it
// runs only while the index is being built.
std::string operation_of(unsigned int c) {
  struct Row {
    const char* text;
    Codes codes;
  };
  // No code stands in two rows, so the order of the rows does not matter. If one did, the first
  // row would win without a message.
  static const Row rows[] = {
      {"( - ( | ( + S A ) T ) P )",
       {R{1, 1}, R{3, 3}, R{10, 10}, R{27, 30}, R{42, 42}, R{45, 45}, R{49, 49}, R{51, 51}, R{57, 61}}},
      {"( | ( + S A ) T )", {R{2, 2}, R{21, 22}, R{43, 43}, R{47, 47}}},
      {"( - ( + S A ) P )", {R{4, 4}, R{46, 46}, R{50, 50}, R{52, 52}, R{56, 56}, R{62, 69}, R{102, 103}}},
      {"( + S A )", {R{5, 8}, R{44, 44}, R{48, 48}, R{55, 55}}},
      {"( - ( | ( + S A ) T ) ( B S ) )", {R{9, 9}, R{39, 39}, R{70, 74}, R{84, 84}, R{86, 87}, R{89, 89}}},
      {"( - ( + S A ) Pa )", {R{11, 11}, R{54, 54}}},
      {"( - ( | ( + S A ) T ) Pa )", {R{53, 53}}},
      {"( + ( DELTA_B S ) A )", {R{12, 12}}},
      {"( Module S )", {R{17, 17}}},
      {"( - ( + S A ) TLS )", {R{18, 18}, R{106, 106}, R{109, 109}}},
      {"( - ( + S A ) tp )", {R{19, 19}, R{108, 108}, R{110, 110}}},
      {"( + ( B S ) A )", {R{23, 23}, R{31, 31}}},
      {"( - ( + ( B S ) A ) P )", {R{25, 25}}},
      {"( - ( | ( + S A ) T ) GOT_ORG )", {R{24, 24}}},
      {"( - ( + S A ) GOT_ORG )", {R{98, 98}}},
      {"( - ( + ( GOT S ) A ) GOT_ORG )", {R{26, 26}, R{97, 97}, R{111, 111}}},
      {"( - ( + ( GOT S ) A ) P )", {R{96, 96}, R{104, 105}, R{107, 107}}},
      {"( + ( GOT S ) A )", {R{95, 95}}},
      {"( + ( PLT S ) A )", {R{94, 94}}},
      {"( - ( + S A ) ( B S ) )", {R{35, 37}, R{75, 83}, R{85, 85}, R{88, 88}}},
  };
  for (const Row& row : rows)
    if (row.codes.has(c)) return row.text;
  // Covers the types with no value to compute or none described here, such as codes 0, 20 and 40
  // and everything from 112 up.
  return "NONE";
}

}  // namespace

// Builds one row for each code from 0 to 130. The first seven lists decide the kind and
// instruction class and do not overlap; the later ones add independent properties. A code in none
// of the first seven, other than 20, becomes private without any error, so a new code must be
// entered in one of them.
Arm_reloc_property_index::Arm_reloc_property_index() {
  static const Codes static_data{R{2, 3},   R{5, 5},   R{8, 9},   R{24, 26}, R{31, 31},   R{39, 39},
                                 R{42, 42}, R{55, 56}, R{90, 90}, R{94, 96}, R{100, 101}, R{104, 108}};
  static const Codes static_arm{R{1, 1},   R{4, 4},   R{6, 6},   R{27, 29}, R{35, 37},
                                R{43, 46}, R{57, 86}, R{91, 92}, R{97, 98}, R{109, 111}};
  static const Codes static_thumb16{R{7, 7}, R{11, 11}, R{52, 52}, R{102, 103}, R{129, 129}};
  static const Codes static_thumb32{R{10, 10}, R{30, 30}, R{47, 51}, R{53, 54}, R{87, 89}, R{93, 93}, R{130, 130}};
  static const Codes static_misc{R{0, 0}, R{38, 38}, R{40, 41}, R{99, 99}};
  static const Codes dynamic_data{R{12, 13}, R{17, 19}, R{21, 23}};
  static const Codes obsolete{R{14, 16}, R{32, 34}, R{128, 128}};
  static const Codes deprecated{R{1, 1}, R{27, 27}, R{35, 37}, R{39, 39}, R{100, 101}};
  // Some obsolete codes and all private ones are listed too, but the lookups below consult this
  // flag only for static types. Dynamic codes are absent and count as implemented, yet
  // get_implemented_static_reloc_property still refuses them by kind.
  static const Codes unimplemented{R{9, 9},   R{14, 16}, R{32, 37}, R{39, 39},
                                   R{56, 56}, R{91, 95}, R{97, 99}, R{109, 130}};
  // Separates the two forms of one operation: R_ARM_ALU_PC_G0 (58) is listed, while
  // R_ARM_ALU_PC_G0_NC (57), with the same formula and group, is not.
  static const Codes checked{R{1, 1},   R{4, 8},   R{10, 11}, R{27, 30},   R{37, 37},   R{42, 42},  R{44, 44},
                             R{46, 46}, R{51, 54}, R{58, 58}, R{60, 69},   R{71, 71},   R{73, 83},  R{85, 86},
                             R{89, 89}, R{91, 93}, R{97, 98}, R{102, 103}, R{109, 111}, R{129, 130}};
  static const Codes group0{R{4, 4}, R{57, 58}, R{64, 64}, R{67, 67}, R{70, 71}, R{75, 75}, R{78, 78}, R{81, 81}};
  static const Codes group1{R{59, 60}, R{62, 62}, R{65, 65}, R{68, 68}, R{72, 73}, R{76, 76}, R{79, 79}, R{82, 82}};
  static const Codes group2{R{61, 61}, R{63, 63}, R{66, 66}, R{69, 69}, R{74, 74}, R{77, 77}, R{80, 80}, R{83, 83}};
  for (unsigned int c = 0; c <= 130; ++c) {
    // The static branches below set only the class and rely on this start value; the others
    // replace the kind. Obsolete and private rows keep class none, which the property constructor
    // accepts only because it looks at the class of static rows alone.
    Arm_reloc_kind kind = Arm_reloc_kind::static_reloc;
    Arm_reloc_class cls = Arm_reloc_class::none;
    if (static_data.has(c))
      cls = Arm_reloc_class::data;
    else if (static_arm.has(c))
      cls = Arm_reloc_class::arm;
    else if (static_thumb16.has(c))
      cls = Arm_reloc_class::thumb16;
    else if (static_thumb32.has(c))
      cls = Arm_reloc_class::thumb32;
    else if (static_misc.has(c))
      cls = Arm_reloc_class::misc;
    else if (dynamic_data.has(c)) {
      kind = Arm_reloc_kind::dynamic;
      cls = Arm_reloc_class::data;
    } else if (c == 20) {
      kind = Arm_reloc_kind::dynamic;
      cls = Arm_reloc_class::misc;
    } else if (obsolete.has(c))
      kind = Arm_reloc_kind::obsolete;
    else
      kind = Arm_reloc_kind::private_reloc;
    // -1 marks a type outside the group relocations, since 0 is a real group.
    const int group = group0.has(c) ? 0 : group1.has(c) ? 1 : group2.has(c) ? 2 : -1;
    std::string name = reloc_name(c);
    // reloc_name has no entry for these sixteen codes and returned "reloc 115" for 115; the row
    // gets R_ARM_PRIVATE_3 instead.
    if (c >= 112 && c <= 127) name = "R_ARM_PRIVATE_" + std::to_string(c - 112);
    rows_[c] = std::make_unique<Arm_reloc_property>(c, name.c_str(), kind, deprecated.has(c), cls, operation_of(c),
                                                    !unimplemented.has(c), group, checked.has(c));
  }
}

const Arm_reloc_property* Arm_reloc_property_index::get_reloc_property(unsigned int code) const {
  // An ELF32 relocation type is 8 bits wide, so a larger code is a caller's error. Codes from 131
  // to 255 are valid questions and give null.
  internal_assert(code <= 255);
  return rows_[code].get();
}

// The lookup for code that is about to apply a relocation: null covers no row, a kind other than
// static and an unimplemented type alike. reloc_name_in_error_message tells these apart for the
// message.
const Arm_reloc_property* Arm_reloc_property_index::get_implemented_static_reloc_property(unsigned int code) const {
  const Arm_reloc_property* row = get_reloc_property(code);
  return row != nullptr && row->kind == Arm_reloc_kind::static_reloc && row->implemented ? row : nullptr;
}

std::string Arm_reloc_property_index::reloc_name_in_error_message(unsigned int code) const {
  const Arm_reloc_property* row = get_reloc_property(code);
  // A code can have a name in reloc_name and still no row: R_ARM_IRELATIVE, 160, is reported as
  // "invalid reloc 160".
  if (row == nullptr) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, _("invalid reloc %u"), code);
    return buffer;
  }
  switch (row->kind) {
    case Arm_reloc_kind::static_reloc:
      // Only static types are split by the implemented flag; for the other kinds the prefix names
      // the kind and says nothing about support.
      return (row->implemented ? _("reloc ") : _("unimplemented reloc ")) + row->reloc_name;
    case Arm_reloc_kind::dynamic:
      return _("dynamic reloc ") + row->reloc_name;
    case Arm_reloc_kind::private_reloc:
      return _("private reloc ") + row->reloc_name;
    case Arm_reloc_kind::obsolete:
      return _("obsolete reloc ") + row->reloc_name;
  }
  internal_unreachable();
}

// The first call builds the whole table and later calls just return it. C++ runs the
// initialization of a local static once even when several threads arrive together, and the table
// is const afterwards, so callers need no lock.
const Arm_reloc_property_index& arm_reloc_property_index() {
  // One per process: the rows depend on nothing of a link.
  static const Arm_reloc_property_index index;
  return index;
}

}  // namespace quarry::arm
