// The SECTIONS, MEMORY and PHDRS contents of scripts as the grammar hands
// them over: the grammar callbacks and the plan that keeps the commands in
// order, with the small tables the parse itself needs (MEMORY attribute
// letters, PHDRS type names).
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/output/layout.h"
#include "linker/script/parse.h"
#include "linker/script/script.h"

namespace quarry {

Script_sections_plan::Script_sections_plan() = default;
Script_sections_plan::~Script_sections_plan() = default;

namespace {

// True when the name needs pattern matching rather than a plain comparison: ".text.*" and "crt?.o"
// qualify, ".data" and an empty string do not.
bool is_wildcard(const std::string& pattern) { return pattern.find_first_of("?*[") != std::string::npos; }

}  // namespace

Script_sections_plan::Element* Script_sections_plan::open_section() { return open_output_section_; }

// The command list of the output section being read. Callers that have no top-level form (data,
// FILL, input sections) go through here unchecked, so the assertion is what stops them outside a
// section; the ones that may also stand at top level test open_section() first.
std::vector<Script_sections_plan::Element>* Script_sections_plan::current_list() {
  Element* open = open_section();
  internal_assert(open != nullptr);
  return &open->commands;
}

// Sets two flags with different lifetimes: in_sections_clause_ is cleared again by
// finish_sections(), while saw_sections_clause_ stays set for good. Several SECTIONS clauses may
// follow one another and append to the same elements_, but they cannot nest.
void Script_sections_plan::start_sections() {
  internal_assert(!in_sections_clause_ && open_output_section_ == nullptr);
  saw_sections_clause_ = true;
  in_sections_clause_ = true;
}

void Script_sections_plan::finish_sections() {
  internal_assert(in_sections_clause_ && open_output_section_ == nullptr);
  in_sections_clause_ = false;
}

// Puts the section into elements_ when it opens, not when it closes, so its place in script order
// is fixed before its commands arrive. The header's fields are copied one by one and the header
// itself is not kept; the trailer's fields follow in finish_output_section().
void Script_sections_plan::start_output_section(const char* name, size_t length, const Output_section_header* header) {
  internal_assert(open_output_section_ == nullptr);
  auto element = std::make_unique<Element>();
  element->kind = Element::OUTPUT_SECTION;
  element->name.assign(name, length);
  element->address = header->address;
  element->section_type = header->section_type;
  element->load_address = header->load_address;
  element->alignment = header->alignment;
  element->subalignment = header->subalignment;
  element->constraint = header->constraint;
  // Both raw pointers are taken before the move below empties the unique_ptr. They stay valid as
  // elements_ grows, because only the owning pointers move and the Element itself stays where it
  // was allocated.
  open_output_section_ = element.get();
  definitions_.push_back(element.get());
  elements_.push_back(std::move(element));
}

// Takes what the script gives after the closing brace and ends the section. Once
// open_output_section_ is null, later assignments and assertions go to the top level again, and
// the next section may open.
void Script_sections_plan::finish_output_section(const Output_section_trailer* trailer) {
  Element* element = open_section();
  internal_assert(element != nullptr);
  element->fill = trailer->fill;
  // A null list means that the script named no segments for this section; element->phdrs is then
  // left as it was built.
  if (trailer->phdrs != nullptr) element->phdrs = trailer->phdrs->names;
  open_output_section_ = nullptr;
}

void Script_sections_plan::add_data(int size, bool is_signed, Expression* expression) {
  Element element;
  element.kind = Element::DATA;
  element.data_size = size;
  element.data_signed = is_signed;
  element.expression = expression;
  current_list()->push_back(std::move(element));
}

void Script_sections_plan::add_fill(Expression* expression) {
  Element element;
  element.kind = Element::FILL;
  element.expression = expression;
  current_list()->push_back(std::move(element));
}

// Turns the parser's spec into an Input_spec that owns copies of its strings. Wildcard flags are
// worked out once here and kept beside the names, so that whoever matches files and sections need
// not scan the patterns again.
void Script_sections_plan::add_input_section(const Input_section_spec* spec, bool keep) {
  auto input = std::make_unique<Input_spec>();
  input->file_pattern.assign(spec->file.value, spec->file.length);
  input->file_sort = spec->file.sort;
  // "*" accepts every file, those without a name too: kept as no pattern.
  if (input->file_pattern == "*") input->file_pattern.clear();
  // Computed after the "*" case above, so a lone "*" ends up as an empty pattern with a false
  // flag, while "*.o" keeps its text and gets a true one.
  input->file_pattern_is_wildcard = is_wildcard(input->file_pattern);
  // With no pattern list at all, section_patterns stays empty, which print_element() shows as a
  // file name without parentheses.
  if (spec->patterns != nullptr)
    for (const Section_pattern& pattern : spec->patterns->patterns) {
      input->section_patterns.emplace_back(std::string(pattern.value, pattern.length), pattern.sort);
      // One flag for each pattern, at the same index. The two vectors must grow together: for
      // ".data" then ".data.*" the flags are false, true.
      input->section_pattern_is_wildcard.push_back(is_wildcard(input->section_patterns.back().first));
    }
  if (spec->exclusions != nullptr) input->excluded_files = spec->exclusions->names;
  // Parallel to excluded_files in the same way, entry i describing name i.
  for (const std::string& excluded : input->excluded_files)
    input->excluded_is_wildcard.push_back(is_wildcard(excluded));
  input->keep = keep;
  Element element;
  element.kind = Element::INPUT_SECTIONS;
  element.input = std::move(input);
  current_list()->push_back(std::move(element));
}

// Inside an output section the assignment becomes one of its commands; elsewhere it becomes a
// top-level element. Only the second path touches saw_sections_clause_, since an open section
// means that a clause was already seen.
void Script_sections_plan::add_dot_assignment(Expression* expression) {
  Element element;
  element.kind = Element::DOT_ASSIGNMENT;
  element.expression = expression;
  if (open_section() != nullptr) {
    current_list()->push_back(std::move(element));
    return;
  }
  // A dot assignment outside SECTIONS makes the link a SECTIONS link.
  saw_sections_clause_ = true;
  elements_.push_back(std::make_unique<Element>(std::move(element)));
}

// A named symbol assignment, kept in order with the sections around it so that it can be evaluated
// at that point. Unlike a dot assignment, it leaves saw_sections_clause_ alone when it stands at
// top level.
void Script_sections_plan::add_section_assignment(const char* name, size_t length, Expression* expression, bool provide,
                                                  bool hidden) {
  Element element;
  element.kind = Element::ASSIGNMENT;
  element.assignment =
      std::make_unique<Script_assignment>(std::string(name, length), expression, false, provide, hidden);
  if (open_section() != nullptr)
    current_list()->push_back(std::move(element));
  else
    elements_.push_back(std::make_unique<Element>(std::move(element)));
}

// Files the ASSERT under the open section or at top level, by the same choice as
// add_section_assignment(). The message is copied with its length, so the parser's text need not
// end in a null byte.
void Script_sections_plan::add_section_assertion(Expression* expression, const char* message, size_t length) {
  Element element;
  element.kind = Element::ASSERTION;
  element.assertion = std::make_unique<Script_assert_command>(expression, std::string(message, length));
  if (open_section() != nullptr)
    current_list()->push_back(std::move(element));
  else
    elements_.push_back(std::make_unique<Element>(std::move(element)));
}

// Must run before the assignment that contains the expression is added, since the position noted
// is the index that the assignment will get. With three elements in the list it records 3, and the
// assignment then lands at index 3. A second call is reported and replaces the position.
void Script_sections_plan::data_segment_align() {
  if (saw_data_segment_align_) report_error(_("DATA_SEGMENT_ALIGN may only appear once in a linker script"));
  saw_data_segment_align_ = true;
  // The dot assignment that holds the expression comes after what is in
  // the list now; with nothing before it, protection starts at the top.
  data_segment_align_position_ = elements_.size();
}

// Marks as relro the output sections that are in the list between the noted DATA_SEGMENT_ALIGN
// position and the present end. Sections opened later are not touched, so the moment of the call
// decides the extent.
void Script_sections_plan::data_segment_relro_end() {
  if (saw_relro_end_) report_error(_("DATA_SEGMENT_RELRO_END may only appear once in a linker script"));
  saw_relro_end_ = true;
  if (!saw_data_segment_align_) {
    report_error(_("DATA_SEGMENT_RELRO_END must follow DATA_SEGMENT_ALIGN"));
    return;
  }
  // If the position is 3 and the list holds a dot assignment at 3 and sections at 4 and 5, the
  // walk starts at 3, skips the assignment by its kind and marks 4 and 5. The list only grows
  // here, so the position never lies beyond its end.
  auto element = elements_.begin();
  std::advance(element, static_cast<long>(data_segment_align_position_));
  for (; element != elements_.end(); ++element)
    if ((*element)->kind == Element::OUTPUT_SECTION) (*element)->is_relro = true;
}

// Names come as pointer and length, so the sizes are compared first and memcmp reads no further
// than both strings reach. The result points at an object owned by memory_regions_ and is null
// when no region has the name.
const Script_sections_plan::Memory_region* Script_sections_plan::find_memory_region(const char* name,
                                                                                    size_t length) const {
  for (const auto& region : memory_regions_)
    if (region->name.size() == length && std::memcmp(region->name.data(), name, length) == 0) return region.get();
  return nullptr;
}

// A repeated name is reported but still appended. Lookups go from the front, so the first
// definition is the one they keep finding.
void Script_sections_plan::add_memory_region(const char* name, size_t length, int attributes, Expression* origin,
                                             Expression* length_expression) {
  if (find_memory_region(name, length) != nullptr)
    report_error(_("region '%.*s' already defined"), static_cast<int>(length), name);
  // Each region has its own allocation, because output sections hold plain pointers to regions and
  // these must survive growth of the vector.
  memory_regions_.push_back(
      std::make_unique<Memory_region>(Memory_region{std::string(name, length), attributes, origin, length_expression}));
}

// Applies to the last top-level element, so it has to be called after the output section is
// started and before anything else is appended to elements_. A symbol assignment in between would
// be the last element instead and lead to the error below.
void Script_sections_plan::set_memory_region(const Memory_region* region, bool set_address) {
  internal_assert(region != nullptr && !elements_.empty());
  Element& element = *elements_.back();
  if (element.kind != Element::OUTPUT_SECTION) {
    report_error(_("Attempt to set a memory region for a non-output section"));
    return;
  }
  // The address region and the load region are separate fields; a section that names both needs
  // two calls, one with each value of set_address.
  if (set_address)
    element.region = region;
  else
    element.load_region = region;
}

// Keeps flags_given apart from flags, so that an explicit FLAGS(0) can be told from no FLAGS at
// all. Entries stay in the order of the script.
void Script_sections_plan::add_phdr(const char* name, size_t length, unsigned int type, bool includes_filehdr,
                                    bool includes_phdrs, bool flags_given, uint32_t flags, Expression* load_address) {
  saw_phdrs_clause_ = true;
  phdrs_.push_back(
      Phdr{std::string(name, length), type, includes_filehdr, includes_phdrs, flags_given, flags, load_address});
}

// Answers from the first output section element with this name; later ones of the same name are
// not looked at. Returns false, with the four results untouched, when there is none.
bool Script_sections_plan::describe_output_section(const std::string& name, uint64_t* address, uint64_t* load_address,
                                                   uint64_t* alignment, uint64_t* size) const {
  for (const auto& element : elements_) {
    if (element->kind != Element::OUTPUT_SECTION || element->name != name) continue;
    const Output_section* os = element->output_section;
    // No Output_section was made for this element, so the answer comes from the values evaluated
    // for the script itself. The size is then zero, and the name still counts as found.
    if (os == nullptr) {
      *address = element->evaluated_address;
      *load_address = element->evaluated_load_address;
      *alignment = element->evaluated_alignment;
      *size = 0;
      return true;
    }
    // The qualifier is needed: inside the member function the plain name would find the member and
    // hide the free function. The address must already be settled, as the assertion demands.
    Output_section_facts facts = quarry::describe_output_section(os);
    internal_assert(facts.address_valid);
    *address = facts.address;
    *load_address = facts.load_address;
    *alignment = facts.alignment;
    *size = facts.current_data_size;
    return true;
  }
  return false;
}

namespace {

// Enters the symbols assigned within a command list. Dot assignments, data and the rest define no
// symbol and are passed over.
void add_element_symbols(std::vector<Script_sections_plan::Element>* elements, Global_symbol_table* symtab) {
  for (Script_sections_plan::Element& element : *elements) {
    if (element.kind == Script_sections_plan::Element::ASSIGNMENT)
      element.assignment->add_assignment_to_symtab(symtab);
    else if (element.kind == Script_sections_plan::Element::OUTPUT_SECTION)
      add_element_symbols(&element.commands, symtab);
  }
}

// Indexed by Element::section_type, so the order must follow those codes. Entry 0 only fills its
// place: print_element() writes no type for 0.
const char* const section_type_names[] = {"NONE", "NOLOAD", "DSECT", "COPY", "INFO", "OVERLAY"};

// Opening text for a sort code; sort_close() gives the matching parentheses. Codes 3 and 4 nest
// two sorts and differ in which is outermost, so code 3 around ".text.*" prints
// SORT_BY_NAME(SORT_BY_ALIGNMENT(.text.*)).
const char* sort_open(int sort) {
  switch (sort) {
    case 0:
      return "";
    case 1:
      return "SORT_BY_NAME(";
    case 2:
      return "SORT_BY_ALIGNMENT(";
    case 3:
      return "SORT_BY_NAME(SORT_BY_ALIGNMENT(";
    case 4:
      return "SORT_BY_ALIGNMENT(SORT_BY_NAME(";
    case 5:
      return "SORT_BY_INIT_PRIORITY(";
    default:
      internal_unreachable();
  }
}

const char* sort_close(int sort) { return sort == 0 ? "" : sort == 3 || sort == 4 ? "))" : ")"; }

// Writes one element back in script syntax and calls itself for the commands of an output section.
// The assignment and assertion printers are given no indent, so it is written before they are
// called.
void print_element(FILE* stream, const Script_sections_plan::Element& element, const char* indent) {
  using Element = Script_sections_plan::Element;
  switch (element.kind) {
    case Element::ASSIGNMENT:
      std::fprintf(stream, "%s", indent);
      element.assignment->print(stream);
      break;
    case Element::DOT_ASSIGNMENT:
      std::fprintf(stream, "%s. = ", indent);
      element.expression->print(stream);
      std::fprintf(stream, "\n");
      break;
    case Element::ASSERTION:
      std::fprintf(stream, "%s", indent);
      element.assertion->print(stream);
      break;
    case Element::DATA:
      // Only the eight-byte form looks at the sign: size 8 gives SQUAD when signed and QUAD
      // otherwise, while sizes 1, 2 and 4 each have a single keyword.
      std::fprintf(stream, "%s%s(", indent,
                   element.data_size == 1   ? "BYTE"
                   : element.data_size == 2 ? "SHORT"
                   : element.data_size == 4 ? "LONG"
                   : element.data_signed    ? "SQUAD"
                                            : "QUAD");
      element.expression->print(stream);
      std::fprintf(stream, ")\n");
      break;
    case Element::FILL:
      std::fprintf(stream, "%sFILL(", indent);
      element.expression->print(stream);
      std::fprintf(stream, ")\n");
      break;
    case Element::INPUT_SECTIONS: {
      const auto& input = *element.input;
      std::fprintf(stream, "%s%s", indent, input.keep ? "KEEP(" : "");
      if (input.file_sort == 1)
        std::fprintf(stream, "SORT_BY_NAME(%s)", input.file_pattern.c_str());
      else if (input.file_sort == 0)
        std::fprintf(stream, "%s", input.file_pattern.c_str());
      else
        internal_unreachable();
      // Exclusions and section patterns share one pair of parentheses, with the exclusions first.
      // Excluding a.o and b.o for .text and .data prints (EXCLUDE_FILE(a.o, b.o) .text .data).
      if (!input.section_patterns.empty() || !input.excluded_files.empty()) {
        std::fprintf(stream, "(");
        if (!input.excluded_files.empty()) {
          std::fprintf(stream, "EXCLUDE_FILE(");
          for (size_t i = 0; i < input.excluded_files.size(); ++i)
            std::fprintf(stream, "%s%s", i == 0 ? "" : ", ", input.excluded_files[i].c_str());
          std::fprintf(stream, ")");
          if (!input.section_patterns.empty()) std::fprintf(stream, " ");
        }
        for (size_t i = 0; i < input.section_patterns.size(); ++i) {
          const auto& pattern = input.section_patterns[i];
          std::fprintf(stream, "%s%s%s%s", i == 0 ? "" : " ", sort_open(pattern.second), pattern.first.c_str(),
                       sort_close(pattern.second));
        }
        std::fprintf(stream, ")");
      }
      std::fprintf(stream, "%s\n", input.keep ? ")" : "");
      break;
    }
    case Element::OUTPUT_SECTION:
      std::fprintf(stream, "%s%s ", indent, element.name.c_str());
      if (element.address != nullptr) {
        element.address->print(stream);
        std::fprintf(stream, " ");
      }
      // Guards the table lookup on the next line, which has exactly six entries.
      internal_assert(element.section_type >= 0 && element.section_type <= 5);
      if (element.section_type != 0) std::fprintf(stream, "(%s) ", section_type_names[element.section_type]);
      std::fprintf(stream, ": ");
      if (element.load_address != nullptr) {
        std::fprintf(stream, "AT(");
        element.load_address->print(stream);
        std::fprintf(stream, ") ");
      }
      if (element.alignment != nullptr) {
        std::fprintf(stream, "ALIGN(");
        element.alignment->print(stream);
        std::fprintf(stream, ") ");
      }
      if (element.subalignment != nullptr) {
        std::fprintf(stream, "SUBALIGN(");
        element.subalignment->print(stream);
        std::fprintf(stream, ") ");
      }
      std::fprintf(stream, "{\n");
      // A fixed indent is enough, since start_output_section() puts output sections only into
      // elements_ and never into another section's commands, so there is just one level of
      // nesting.
      for (const Element& command : element.commands) print_element(stream, command, "    ");
      std::fprintf(stream, "%s}", indent);
      if (element.fill != nullptr) {
        std::fprintf(stream, " = ");
        element.fill->print(stream);
      }
      for (const std::string& phdr : element.phdrs) std::fprintf(stream, " :%s", phdr.c_str());
      std::fprintf(stream, "\n");
      break;
    // Not script syntax but a note in the printout. This kind takes its name from the
    // Output_section, which must therefore be set.
    case Element::ORPHAN:
      std::fprintf(stream, "%smarker for orphaned output section %s\n", indent, element.output_section->name());
      break;
  }
}

}  // namespace

// Goes through the top level and, by way of add_element_symbols(), the commands of each output
// section. Without a SECTIONS clause it enters nothing, even if elements_ holds assignments.
void Script_sections_plan::add_symbols_to_table(Global_symbol_table* symtab) {
  if (!saw_sections_clause_) return;
  for (auto& element : elements_) {
    if (element->kind == Element::ASSIGNMENT)
      element->assignment->add_assignment_to_symtab(symtab);
    else if (element->kind == Element::OUTPUT_SECTION)
      add_element_symbols(&element->commands, symtab);
  }
}

// Writes the plan in the order PHDRS, MEMORY, SECTIONS, leaving out the blocks that have no
// content.
void Script_sections_plan::print(FILE* stream) const {
  if (!phdrs_.empty()) {
    std::fprintf(stream, "PHDRS {\n");
    for (const Phdr& phdr : phdrs_) {
      // The type is printed as a number whatever the script used, so a header "text" of type
      // PT_LOAD with FILEHDR comes out as "text 0x1 FILEHDR;".
      std::fprintf(stream, "  %s 0x%x", phdr.name.c_str(), phdr.type);
      if (phdr.includes_filehdr) std::fprintf(stream, " FILEHDR");
      if (phdr.includes_phdrs) std::fprintf(stream, " PHDRS");
      if (phdr.flags_given) std::fprintf(stream, " FLAGS(%u)", phdr.flags);
      if (phdr.load_address != nullptr) {
        std::fprintf(stream, " AT(");
        phdr.load_address->print(stream);
        std::fprintf(stream, ")");
      }
      std::fprintf(stream, ";\n");
    }
    std::fprintf(stream, "}\n");
  }
  if (!memory_regions_.empty()) {
    std::fprintf(stream, "MEMORY {\n");
    for (const auto& region : memory_regions_) {
      std::fprintf(stream, "  %s", region->name.c_str());
      if (region->attributes != 0) {
        std::fprintf(stream, " (");
        // Letter i stands for bit i, the same coding that memory_attribute_bits() produces.
        // Attributes given as "w" are stored as 6 and so print as "wr".
        static const char letters[] = "xwrai";
        for (int bit = 0; bit < 5; ++bit)
          if ((region->attributes & (1 << bit)) != 0) std::fprintf(stream, "%c", letters[bit]);
        // A bit above the fifth has no letter and would be lost from the output without notice.
        internal_assert((region->attributes & ~0x1f) == 0);
        std::fprintf(stream, ")");
      }
      std::fprintf(stream, " : origin = ");
      region->origin->print(stream);
      std::fprintf(stream, ", length = ");
      region->length->print(stream);
      std::fprintf(stream, "\n");
    }
    std::fprintf(stream, "}\n");
  }
  // The flag may also come from a dot assignment at top level, so this block can be printed for a
  // script that never wrote SECTIONS.
  if (saw_sections_clause_) {
    std::fprintf(stream, "SECTIONS {\n");
    for (const auto& element : elements_) print_element(stream, *element, "  ");
    std::fprintf(stream, "}\n");
  }
}

// Grammar callbacks.

void script_open_sections(Script_parse_context* context) {
  context->script_state->sections_plan().start_sections();
  // Opening SECTIONS and adding a PHDRS entry both clear this flag; a MEMORY entry leaves it as it
  // is.
  context->skip_on_incompatible_target = false;
}

void script_close_sections(Script_parse_context* context) { context->script_state->sections_plan().finish_sections(); }

void script_open_output_section(Script_parse_context* context, const char* name, size_t length,
                                const Output_section_header* header) {
  context->script_state->sections_plan().start_output_section(name, length, header);
}

void script_close_output_section(Script_parse_context* context, const Output_section_trailer* trailer) {
  context->script_state->sections_plan().finish_output_section(trailer);
}

// Maps the parser's code for a data keyword to a width and a sign. The numbers must stay equal to
// the codes the caller passes; one that is not listed stops at internal_unreachable().
void script_add_data(Script_parse_context* context, int data_code, Expression* expression) {
  int size;
  bool is_signed;
  switch (data_code) {
    case 287:  // BYTE
      size = 1, is_signed = true;
      break;
    case 340:  // SHORT
      size = 2, is_signed = true;
      break;
    case 316:  // LONG
      size = 4, is_signed = true;
      break;
    // The only unsigned case. QUAD and SQUAD have the same width, so this flag is all that tells
    // them apart later.
    case 336:  // QUAD
      size = 8, is_signed = false;
      break;
    case 347:  // SQUAD
      size = 8, is_signed = true;
      break;
    default:
      internal_unreachable();
  }
  context->script_state->sections_plan().add_data(size, is_signed, expression);
}

void script_fill(Script_parse_context* context, Expression* expression) {
  context->script_state->sections_plan().add_fill(expression);
}

void script_input_section_spec(Script_parse_context* context, const Input_section_spec* spec, bool keep) {
  context->script_state->sections_plan().add_input_section(spec, keep);
}

void script_data_segment_align_seen(Script_parse_context* context) {
  Script_sections_plan& plan = context->script_state->sections_plan();
  if (plan.saw_sections_clause())
    plan.data_segment_align();
  else
    report_script_error(context, _("DATA_SEGMENT_ALIGN not in SECTIONS clause"));
}

void script_relro_end_seen(Script_parse_context* context) {
  Script_sections_plan& plan = context->script_state->sections_plan();
  if (plan.saw_sections_clause())
    plan.data_segment_relro_end();
  else
    report_script_error(context, _("DATA_SEGMENT_RELRO_END not in SECTIONS clause"));
}

void script_note_segment_start(Script_parse_context* context) {
  context->script_state->sections_plan().set_saw_segment_start_expression();
}

// Resolves the region name at once, so MEMORY must have declared it earlier in the parse. Either
// error returns before set_memory_region(), whose assertion does not accept a null region.
void script_section_region(Script_parse_context* context, const char* name, size_t length, bool set_address) {
  Script_sections_plan& plan = context->script_state->sections_plan();
  // The "%.*s" format takes its precision as an int, and the name is printed by length because it
  // need not end in a null byte.
  int shown = static_cast<int>(length);
  if (!plan.saw_sections_clause()) {
    report_error(_("%s:%d:%d: MEMORY region '%.*s' referred to outside of SECTIONS clause"), context->file_name.c_str(),
                 context->line, context->column, shown, name);
    return;
  }
  const Script_sections_plan::Memory_region* region = plan.find_memory_region(name, length);
  if (region == nullptr) {
    report_error(_("%s:%d:%d: MEMORY region '%.*s' not declared"), context->file_name.c_str(), context->line,
                 context->column, shown, name);
    return;
  }
  plan.set_memory_region(region, set_address);
}

void script_memory_region_entry(Script_parse_context* context, const char* name, size_t length, int attributes,
                                Expression* origin, Expression* length_expr) {
  context->script_state->sections_plan().add_memory_region(name, length, attributes, origin, length_expr);
}

// The letters of a MEMORY attribute list; "!" at the start, "(!...)",
// inverts the whole list and nowhere else means anything.
int memory_attribute_bits(Script_parse_context* context, const char* text, size_t length, bool invert) {
  // Bits are 1 for x, 2 for w, 4 for r, 8 for a and 16 for i or l. Repeated letters change
  // nothing, as the bits are or-ed together.
  int bits = 0;
  for (size_t i = 0; i < length; ++i) {
    switch (text[i]) {
      case 'R':
      case 'r':
        bits |= 4;
        break;
      case 'W':
      case 'w':
        bits |= 6;
        break;  // writable implies readable
      case 'X':
      case 'x':
        bits |= 1;
        break;
      case 'A':
      case 'a':
        bits |= 8;
        break;
      case 'I':
      case 'i':
      case 'L':
      case 'l':
        bits |= 16;
        break;
      // The bad letter is reported and adds no bit; the loop goes on, so each unknown letter in
      // the list gets its own message.
      default:
        report_script_error(context, _("unknown MEMORY attribute"));
    }
  }
  // Flips just the five known bits. "(!rx)" collects 4 + 1 = 5, and 5 ^ 0x1f is 26, which is w, a
  // and i.
  return invert ? bits ^ 0x1f : bits;
}

// Returns the region's own origin expression, not a copy, so the same node may be reached from
// several places. The lookup happens while parsing: a region declared further down is not found.
Expression* script_origin_of_region(Script_parse_context* context, const char* name, size_t length) {
  const auto* region = context->script_state->sections_plan().find_memory_region(name, length);
  if (region != nullptr) return region->origin;
  std::string text(name, length);
  report_error(_("undefined memory region '%s' referenced in ORIGIN expression"), text.c_str());
  // A constant zero stands in after the error, so that the grammar has an expression to carry on
  // with. It is handed to the context through keep().
  return context->keep(new Integer_expression(0));
}

// Works as script_origin_of_region() does, with the same zero after an error, but for the region's
// length.
Expression* script_length_of_region(Script_parse_context* context, const char* name, size_t length) {
  const auto* region = context->script_state->sections_plan().find_memory_region(name, length);
  if (region != nullptr) return region->length;
  std::string text(name, length);
  report_error(_("undefined memory region '%s' referenced in LENGTH expression"), text.c_str());
  return context->keep(new Integer_expression(0));
}

void script_phdr_entry(Script_parse_context* context, const char* name, size_t length, unsigned int p_type,
                       const Phdr_info* info) {
  context->script_state->sections_plan().add_phdr(name, length, p_type, info->includes_filehdr, info->includes_phdrs,
                                                  info->flags_given, info->flags, info->load_address);
  context->skip_on_incompatible_target = false;
}

// Translates a type name, with case mattering, into its ELF number. After an error it returns 0,
// the same value as PT_NULL, so only the reported error tells the two apart.
unsigned int phdr_type_by_name(Script_parse_context* context, const char* name, size_t length) {
  static const struct {
    const char* name;
    unsigned int type;
  } types[] = {
      {"PT_NULL", elf::PT_NULL},     {"PT_LOAD", elf::PT_LOAD},    {"PT_DYNAMIC", elf::PT_DYNAMIC},
      {"PT_INTERP", elf::PT_INTERP}, {"PT_NOTE", elf::PT_NOTE},    {"PT_SHLIB", elf::PT_SHLIB},
      {"PT_PHDR", elf::PT_PHDR},     {"PT_TLS", elf::PT_TLS},      {"PT_GNU_EH_FRAME", 0x6474e550},
      {"PT_GNU_STACK", 0x6474e551},  {"PT_GNU_RELRO", 0x6474e552},
  };
  // The length test comes first so that memcmp stays within the table's string; it also rejects
  // prefixes, such as "PT_LOA" against "PT_LOAD".
  for (const auto& row : types)
    if (std::strlen(row.name) == length && std::memcmp(row.name, name, length) == 0) return row.type;
  report_script_error(context, _("unknown PHDR type (try integer)"));
  return 0;
}

// Joins the keyword to the message before reporting, so only the part after the keyword is
// translated. Nothing is added to the plan.
void script_unsupported_section_type(Script_parse_context* context, const char* keyword) {
  std::string message = std::string(keyword) + _(" section type is unsupported");
  report_script_error(context, message.c_str());
}

void script_phdrs_syntax_error(Script_parse_context* context) { report_script_error(context, _("PHDRS syntax error")); }

}  // namespace quarry
