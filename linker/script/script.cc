// The script state of a link: top-level symbol assignments (plain, PROVIDE,
// HIDDEN, PROVIDE_HIDDEN, compound operators, --defsym), ASSERT commands,
// the names scripts define and refer to, the stage operations that enter
// and finalise script symbols, and the --debug=script dump. Also the parse
// context and the message forms every parse shares.
#include <algorithm>
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/base/threads.h"
#include "linker/incremental/incremental.h"
#include "linker/options/command-line.h"
#include "linker/output/layout.h"
#include "linker/script/parse.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace quarry {

// Collects what scripts and --defsym say and later turns it into symbol values. During a parse the
// grammar callbacks pass names and expressions to Script_state, which keeps top-level assignments
// and assertions itself and hands '.' and the commands inside SECTIONS to its sections plan. Later
// stages depend on their order: add_script_symbols_to_table makes the symbols with value zero,
// set_absolute_script_symbols fills in those that can be computed before sections have addresses,
// and finalize_script_symbols evaluates them all and then checks the assertions.
Script_parse_context::Script_parse_context(const char* file_name, Script_lexer* lexer, Lex_mode starting_mode,
                                           Parsed_command_line* command_line, Script_state* state,
                                           const Position_options& input_options)
    : file_name(file_name),
      input_options(input_options),
      command_line(command_line),
      script_state(state),
      version_script(state->version_script_info()),
      lexer(lexer),
      lex_modes_{starting_mode},
      languages_{LANGUAGE_C} {}

Script_parse_context::~Script_parse_context() = default;

void Script_parse_context::push_lex_mode(Lex_mode mode) {
  // What is saved is the mode being left, so nested pushes unwind in reverse order. The starting
  // mode lies at the bottom of the stack.
  lex_modes_.push_back(lexer->mode());
  lexer->set_mode(mode);
}

void Script_parse_context::pop_lex_mode() {
  if (lex_modes_.empty()) internal_unreachable();
  lexer->set_mode(lex_modes_.back());
  lex_modes_.pop_back();
}

void Script_parse_context::pop_language() {
  if (languages_.empty()) internal_unreachable();
  languages_.pop_back();
}

// The context owns the list. Each one is allocated separately, so the returned pointer stays good
// while the vector grows, but not after the context is gone.
Name_list* Script_parse_context::new_name_list() {
  name_lists_.push_back(std::make_unique<Name_list>());
  return name_lists_.back().get();
}

Section_pattern_list* Script_parse_context::new_section_pattern_list() {
  pattern_lists_.push_back(std::make_unique<Section_pattern_list>());
  return pattern_lists_.back().get();
}

// The pool belongs to the script state and not to the context, because assignments and assertions
// go on using their expressions after the parse.
Expression* Script_parse_context::keep(Expression* expression) {
  return script_state->expression_pool()->keep(expression);
}

Expression_pool* Script_parse_context::expression_pool() { return script_state->expression_pool(); }

Input_argument_list* Script_parse_context::inputs() {
  // Made on first use, so a parse that names no inputs leaves no list behind.
  if (inputs_ == nullptr) {
    owned_inputs_ = std::make_unique<Input_argument_list>();
    inputs_ = owned_inputs_.get();
  }
  return inputs_;
}

std::unique_ptr<Input_argument_list> Script_parse_context::release_inputs() {
  // Clearing the working pointer makes a later inputs() start a new list instead of writing to the
  // one given away. The result is null if none was made.
  inputs_ = nullptr;
  return std::move(owned_inputs_);
}

void report_script_error(Script_parse_context* context, const char* message) {
  report_error("%s:%d:%d: %s", context->file_name.c_str(), context->line, context->column, message);
}

void report_script_warning(Script_parse_context* context, const char* message) {
  report_warning("%s:%d:%d: %s", context->file_name.c_str(), context->line, context->column, message);
}

std::string unquote_symbol_name(const char* name) {
  if (name[0] != '"') return name;
  // Only a plain quoted name loses its quotes; anything odd inside stays
  // as it stands.
  std::string result;
  // A doubled backslash becomes a single one. A name with a quote mark ', a comma, a lone
  // backslash or no closing quote is returned whole, with its opening quote: "a b" loses its
  // quotes, "a,b" does not.
  for (const char* p = name + 1;; ++p) {
    switch (*p) {
      case '\'':
      case ',':
        return name;
      case '\\':
        if (p[1] != '\\') return name;
        ++p;
        result += '\\';
        break;
      case '"':
        return result;
      case '\0':
        return name;
      default:
        result += *p;
    }
  }
}

std::string format_syntax_error(const char* unexpected, const char* const* expected, int expected_count) {
  if (unexpected == nullptr) return _("syntax error");
  std::string message = std::string(_("syntax error, unexpected ")) + unexpected;
  // With more than four candidates the list is dropped altogether, not cut short. Two of them read
  // "syntax error, unexpected X, expecting A or B".
  if (expected_count > 4) return message;
  for (int i = 0; i < expected_count; ++i) {
    message += i == 0 ? _(", expecting ") : _(" or ");
    message += expected[i];
  }
  return message;
}

// Grammar callbacks of the state.

void script_assignment(Script_parse_context* context, const char* name, size_t length, Expression* expression,
                       bool provide, bool hidden) {
  context->script_state->add_symbol_assignment(name, length, context->defsym, expression, provide, hidden);
  // The assignment has already changed the script state, so the context's skip flag is turned off.
  context->skip_on_incompatible_target = false;
}

void script_assertion(Script_parse_context* context, Expression* expression, const char* message, size_t length) {
  context->script_state->record_assertion(expression, message, length);
  context->skip_on_incompatible_target = false;
}

void script_symbol_reference(Script_parse_context* context, const char* name, size_t length) {
  context->script_state->note_symbol_reference(name, length);
}

Expression* script_name_expression(Script_parse_context* context, const char* name, size_t length) {
  // The location counter is not a symbol, so it must not end up among the names scripts refer to.
  if (!(length == 1 && name[0] == '.')) context->script_state->note_symbol_reference(name, length);
  return context->keep(make_symbol_expression(name, length));
}

// Script_state.

Script_state::Script_state() = default;
Script_state::~Script_state() = default;

void Script_state::adopt_script_record(Script_record* record) {
  // The same lock guards the kept inputs. The methods that add assignments, assertions and names
  // do not take it.
  Hold_lock hold(kept_lock_);
  script_records_.emplace_back(record);
}

void Script_state::adopt_inputs(std::unique_ptr<Input_argument_list> inputs) {
  Hold_lock hold(kept_lock_);
  script_inputs_.push_back(std::move(inputs));
}

void Script_state::add_symbol_assignment(const char* name, size_t length, bool is_defsym, Expression* expression,
                                         bool provide, bool hidden) {
  if (length == 1 && name[0] == '.') {
    // The error does not stop the work: the assignment to '.' is still added to the plan.
    if (provide || hidden) report_error(_("invalid use of PROVIDE for dot symbol"));
    sections_plan_.add_dot_assignment(expression);
    return;
  }
  if (sections_plan_.in_sections_clause()) {
    // A --defsym is parsed from its own start token, outside any SECTIONS clause.
    if (is_defsym) internal_unreachable();
    sections_plan_.add_section_assignment(name, length, expression, provide, hidden);
  } else {
    assignments_.push_back(
        std::make_unique<Script_assignment>(std::string(name, length), expression, is_defsym, provide, hidden));
    // Only top-level names get here, PROVIDE ones included, whether or not their symbol is ever
    // made.
    assigned_names_.emplace(name, length);
  }
  // A PROVIDE may never make its symbol, so it does not count as a definition. Any other
  // assignment removes an earlier reference and stops later ones from being noted: after "b = a; a
  // = 1;" neither name is left as a reference. The set and the order list change together, so the
  // find below cannot miss.
  if (!provide) {
    std::string key(name, length);
    if (symbol_references_.erase(key) != 0)
      reference_order_.erase(std::find(reference_order_.begin(), reference_order_.end(), key));
    symbol_definitions_.insert(std::move(key));
  }
}

// Inside SECTIONS the plan takes the assertion at its place among the commands; the others wait
// until all assignments are finalised.
void Script_state::record_assertion(Expression* expression, const char* message, size_t length) {
  if (sections_plan_.in_sections_clause())
    sections_plan_.add_section_assertion(expression, message, length);
  else
    assertions_.push_back(std::make_unique<Script_assert_command>(expression, std::string(message, length)));
}

void Script_state::note_symbol_reference(const char* name, size_t length) {
  if (length == 1 && name[0] == '.') return;
  std::string key(name, length);
  if (symbol_definitions_.count(key) != 0) return;
  // Only the first mention is appended, so the list holds each name once in the order scripts
  // mention them.
  if (symbol_references_.insert(key).second) reference_order_.push_back(std::move(key));
}

bool Script_state::is_script_assigned_symbol(const char* name) const { return assigned_names_.count(name) != 0; }

void Script_state::mark_script_symbol_references(Global_symbol_table* symtab) {
  // Covers the expressions of top-level assignments; assertions and the sections plan are not
  // walked here.
  for (const auto& assignment : assignments_) assignment->expression()->mark_referenced_symbols(symtab);
}

void Script_state::collect_script_assigned_names(std::unordered_set<std::string>* names) const {
  for (const auto& assignment : assignments_) names->insert(assignment->name());
}

void Script_state::add_script_symbols_to_table(Global_symbol_table* symtab) {
  for (const auto& assignment : assignments_) assignment->add_assignment_to_symtab(symtab);
  sections_plan_.add_symbols_to_table(symtab);
}

void Script_state::finalize_script_symbols(Global_symbol_table* symtab, const Output_layout* layout) {
  // Assignments are finalised in the order they were made, so "b = a + 0x10" after "a = 0x1000"
  // finds a set and gives 0x1010. Assertions come last and see the finished values of the plan's
  // symbols as well.
  for (const auto& assignment : assignments_) assignment->finalize(symtab, layout);
  sections_plan_.finalize_symbols(symtab, layout);
  for (const auto& assertion : assertions_) assertion->check_script_assertion(symtab, layout);
}

void Script_state::print(FILE* stream) const {
  std::fprintf(stream, "%s: Dumping linker script\n", linker_program_name);
  if (!entry_.empty()) std::fprintf(stream, "ENTRY(%s)\n", entry_.c_str());
  for (const auto& assignment : assignments_) assignment->print(stream);
  for (const auto& assertion : assertions_) assertion->print(stream);
  sections_plan_.print(stream);
  print_version_script(&version_script_info_, stream);
}

// Script_assignment.

namespace {

// The value in the target's size: a 32-bit target keeps the low word.
void set_script_symbol_value(Global_symbol* symbol, uint64_t value) {
  if (link_params->target().get_size() == 32)
    get_sized_symbol<32>(symbol)->set_value(static_cast<uint32_t>(value));
  else
    get_sized_symbol<64>(symbol)->set_value(value);
}

}  // namespace

void Script_assignment::add_assignment_to_symtab(Global_symbol_table* symtab) {
  // The zero is a placeholder until the expression is evaluated. For a PROVIDE nobody refers to,
  // the result is null, and the later steps take that to mean there is no symbol to set.
  symbol_ = symtab->define_as_constant(name_.c_str(), nullptr, is_defsym_ ? origin_defsym : origin_script, 0, 0,
                                       elf::STT_NOTYPE, elf::STB_GLOBAL, hidden_ ? elf::STV_HIDDEN : elf::STV_DEFAULT,
                                       0, provide_, true);
  // A hidden symbol of a final output is a local one (the gABI has the
  // link editor turn hidden definitions local). One that overrode an
  // earlier reference is already; a name nobody else mentioned is marked
  // here, or it would be written global.
  if (symbol_ != nullptr && hidden_ && !link_params->options().relocatable()) symtab->mark_forced_local(symbol_);
}

void Script_assignment::finalize(Global_symbol_table* symtab, const Output_layout* layout) {
  finalize_maybe_dot(symtab, layout, false, 0, nullptr);
}

void Script_assignment::finalize_with_dot(Global_symbol_table* symtab, const Output_layout* layout, uint64_t dot_value,
                                          Output_section* dot_section) {
  finalize_maybe_dot(symtab, layout, true, dot_value, dot_section);
}

void Script_assignment::finalize_maybe_dot(Global_symbol_table* symtab, const Output_layout* layout,
                                           bool is_dot_available, uint64_t dot_value, Output_section* dot_section) {
  // Null is legitimate only for a PROVIDE. For other assignments it means the symbol was never
  // entered in the table, which has to happen first.
  if (symbol_ == nullptr) {
    if (provide_) return;
    internal_unreachable();
  }
  Output_section* section = nullptr;
  int type = 0, visibility = 0, nonvis = 0;
  // Besides the value, the evaluation gives the section, type and visibility of what the
  // expression names, so a plain alias takes these over. The section stays null for an absolute
  // value.
  uint64_t value = expression_->eval_maybe_dot(symtab, layout, true, is_dot_available, dot_value, dot_section, &section,
                                               nullptr, &type, &visibility, &nonvis, false, nullptr);
  set_script_symbol_value(symbol_, value);
  symbol_->set_type(type);
  // HIDDEN and PROVIDE_HIDDEN promise a symbol that stays out of the
  // dynamic symbol table, whatever the expression it copies was.
  symbol_->set_visibility(hidden_ ? elf::STV_HIDDEN : visibility);
  symbol_->set_other_flags(nonvis);
  if (section != nullptr) symbol_->set_output_section(section);
}

// Sets an early value without insisting on one: an expression that cannot be evaluated yet leaves
// the symbol as it was, and finalising evaluates it again.
void Script_assignment::set_if_absolute(Global_symbol_table* symtab, const Output_layout* layout, bool is_dot_available,
                                        uint64_t dot_value, Output_section* dot_section) {
  if (symbol_ == nullptr) return;
  Output_section* section = nullptr;
  bool is_valid = true;
  uint64_t value = expression_->eval_maybe_dot(symtab, layout, false, is_dot_available, dot_value, dot_section,
                                               &section, nullptr, nullptr, nullptr, nullptr, false, &is_valid);
  if (!is_valid) return;
  // A value relative to a section is taken only if that section is the one '.' is in. With a null
  // DOT_SECTION, as set_absolute_script_symbols passes, just absolute values get through.
  if (section != nullptr && section != dot_section) return;
  set_script_symbol_value(symbol_, value);
  if (section != nullptr) symbol_->set_output_section(section);
}

void Script_assignment::print(FILE* stream) const {
  // The case with both flags has to be tested first, or PROVIDE_HIDDEN would be printed as
  // PROVIDE.
  if (provide_ && hidden_)
    std::fprintf(stream, "PROVIDE_HIDDEN(");
  else if (provide_)
    std::fprintf(stream, "PROVIDE(");
  else if (hidden_)
    std::fprintf(stream, "HIDDEN(");
  std::fprintf(stream, "%s = ", name_.c_str());
  expression_->print(stream);
  if (provide_ || hidden_) std::fprintf(stream, ")");
  std::fprintf(stream, "\n");
}

void Script_assert_command::check_script_assertion(const Global_symbol_table* symtab, const Output_layout* layout) {
  // Zero means failure. The error is reported without leaving the caller's loop, so later
  // assertions are checked too, and "%s" keeps a percent sign in the message from being read as a
  // format.
  if (expression_->eval(symtab, layout, true) == 0) report_error("%s", message_.c_str());
}

void Script_assert_command::check_script_assertion_with_dot(const Global_symbol_table* symtab,
                                                            const Output_layout* layout, uint64_t dot_value,
                                                            Output_section* dot_section) {
  if (expression_->eval_with_dot(symtab, layout, true, dot_value, dot_section, nullptr, nullptr, false) == 0)
    report_error("%s", message_.c_str());
}

void Script_assert_command::print(FILE* stream) const {
  std::fprintf(stream, "ASSERT(");
  expression_->print(stream);
  std::fprintf(stream, ", \"%s\")\n", message_.c_str());
}

// The stage operations.

void dump_linker_script(const Script_state* state, FILE* stream) { state->print(stream); }

void add_script_symbols_to_table(Script_state* state, Global_symbol_table* symtab) {
  state->add_script_symbols_to_table(symtab);
}

void finalize_script_symbols(Script_state* state, Global_symbol_table* symtab, const Output_layout* layout) {
  state->finalize_script_symbols(symtab, layout);
}

void set_absolute_script_symbols(Script_state* state, Global_symbol_table* symtab, const Output_layout* layout) {
  for (const auto& assignment : state->assignments()) assignment->set_if_absolute(symtab, layout, false, 0, nullptr);
}

void create_script_sections(Script_state* state, Output_layout* layout) {
  state->sections_plan().create_sections(layout);
}

Program_segment* set_section_addresses_from_script(Script_state* state, Global_symbol_table* symtab,
                                                   Output_layout* layout) {
  // Absolute symbols are set first because the address expressions in SECTIONS may use them.
  set_absolute_script_symbols(state, symtab, layout);
  return state->sections_plan().set_section_addresses(symtab, layout);
}

bool define_symbol(Script_state* script_state, const char* definition) {
  Script_lexer lexer(definition, std::strlen(definition), LEX_EXPRESSION, PARSING_DEFSYM_TOKEN);
  // Definitions can be parsed before the link's options are valid; default position options stand
  // in then.
  Position_options options =
      link_params->options_valid() ? Position_options(link_params->options()) : Position_options();
  Script_parse_context context("command line", &lexer, LEX_EXPRESSION, nullptr, script_state, options);
  // Has to be set before the parse, since script_assignment reads it to mark the symbol's origin
  // as --defsym.
  context.defsym = true;
  if (parse_script(&context) != PARSE_OK) return false;
  if (context.collected_inputs()) internal_unreachable();
  return true;
}

}  // namespace quarry
