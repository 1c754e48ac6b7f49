// The linker-script subsystem as the rest of the link sees it: the script
// state that -T scripts, scripts met among the inputs, INCLUDE, --defsym,
// --version-script and --dynamic-list fill; symbol assignments and ASSERTs;
// the SECTIONS, MEMORY and PHDRS contents as parsed; the version script with
// its match tables; the loaders the option handlers call; and the
// operations of the middle stage.
#ifndef LINKER_SCRIPT_SCRIPT_H
#define LINKER_SCRIPT_SCRIPT_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "linker/base/threads.h"
#include "linker/script/expression.h"

namespace quarry {

class Global_symbol;
class Global_symbol_table;
class Input_argument_list;
class Archive;
class Input_group_spec;
class Input_list_entry;
class Map_file_writer;
class Object_registry;
class Output_layout;
class Output_data;
class Output_section;
class Parsed_command_line;
class Program_segment;
class Script_record;
class Search_path;
class Task_scheduler;
class Task_token;
struct Input_section_spec;
struct Output_section_header;
struct Output_section_trailer;

// Languages of version-script patterns.
enum Version_language : int { LANGUAGE_C = 0, LANGUAGE_CXX = 1, LANGUAGE_JAVA = 2 };

struct Version_pattern {
  Version_pattern(std::string text, int language, bool exact_match)
      : text(std::move(text)), language(language), exact_match(exact_match) {}
  Version_pattern(const Version_pattern& other)
      : text(other.text),
        language(other.language),
        exact_match(other.exact_match),
        matched(other.matched.load(std::memory_order_relaxed)) {}

  std::string text;
  int language;
  bool exact_match;
  // Written by lookups from several tasks at once; only ever set to true.
  mutable std::atomic<bool> matched{false};
};

struct Version_pattern_list {
  std::vector<Version_pattern> patterns;
};

struct Version_dependency_list {
  std::vector<std::string> names;
};

struct Version_node {
  std::string tag;
  Version_pattern_list* global = nullptr;
  Version_pattern_list* local = nullptr;
  Version_dependency_list* dependencies = nullptr;
};

// The parsed version script of a link (or of a dynamic list) and, once
// finalised, the tables that answer which version a symbol gets.
class Version_script_data {
 public:
  Version_script_data();
  ~Version_script_data();
  Version_script_data(const Version_script_data&) = delete;
  Version_script_data& operator=(const Version_script_data&) = delete;

  Version_node* new_node();
  Version_pattern_list* new_pattern_list();
  Version_dependency_list* new_dependency_list();

  // Builds the match tables; a second call does nothing.
  void finalize();
  bool is_finalized() const { return finalized_; }
  bool empty() const { return nodes_.empty(); }

  // True when NAME has a version in the script; *VERSION receives its tag
  // (empty for an untagged node) and *IS_GLOBAL whether it is exported.
  // Safe to call from several threads once finalised.
  bool get_symbol_version(const char* name, std::string* version, bool* is_global) const;
  std::vector<std::string> version_names() const;
  std::vector<std::string> version_dependencies(const std::string& version) const;
  void check_symbols_defined(const Global_symbol_table* symtab) const;
  void print(FILE* stream) const;
  // Drops the nodes and lists (the match tables stay).
  void clear();

 private:
  struct Exact_entry {
    const Version_node* node;
    bool is_global;
    const Version_pattern* pattern;
    const Version_node* ambiguous_node;
  };
  struct Wildcard_entry {
    const Version_pattern* pattern;
    const Version_node* node;
    bool is_global;
  };
  using Exact_table = std::unordered_map<std::string_view, Exact_entry>;

  void build_match_tables();
  void add_patterns(const Version_pattern_list* list, const Version_node* node, bool is_global);
  void add_exact_match(const std::string& name, const Version_node* node, bool is_global,
                       const Version_pattern* pattern, Exact_table* table);
  void print_pattern_list(FILE* stream, const Version_pattern_list* list) const;

  std::vector<std::unique_ptr<Version_dependency_list>> dependency_lists_;
  std::vector<std::unique_ptr<Version_pattern_list>> pattern_lists_;
  std::vector<std::unique_ptr<Version_node>> nodes_;
  std::unique_ptr<Exact_table> exact_[3];
  // The keys of the exact tables.
  std::deque<std::string> exact_names_;
  std::vector<Wildcard_entry> wildcards_;
  const Version_node* default_node_ = nullptr;
  bool default_is_global_ = false;
  bool finalized_ = false;
};

// Drops the backslash escapes of TEXT up to its first unescaped wildcard
// character; true (TEXT then kept from that point on) when there is one.
bool unescape_until_wildcard(std::string* text);

// One assignment of an expression to a symbol: at the top level of a
// script, inside SECTIONS, or from --defsym.
class Script_assignment {
 public:
  Script_assignment(std::string name, Expression* expression, bool is_defsym, bool provide, bool hidden)
      : name_(std::move(name)), expression_(expression), is_defsym_(is_defsym), provide_(provide), hidden_(hidden) {}

  const std::string& name() const { return name_; }
  const Expression* expression() const { return expression_; }
  Expression* expression() { return expression_; }
  bool is_defsym() const { return is_defsym_; }
  bool hidden() const { return hidden_; }
  Global_symbol* symbol() const { return symbol_; }

  void add_assignment_to_symtab(Global_symbol_table* symtab);
  void finalize(Global_symbol_table* symtab, const Output_layout* layout);
  void finalize_with_dot(Global_symbol_table* symtab, const Output_layout* layout, uint64_t dot_value,
                         Output_section* dot_section);
  void set_if_absolute(Global_symbol_table* symtab, const Output_layout* layout, bool is_dot_available,
                       uint64_t dot_value, Output_section* dot_section);
  void print(FILE* stream) const;

 private:
  void finalize_maybe_dot(Global_symbol_table* symtab, const Output_layout* layout, bool is_dot_available,
                          uint64_t dot_value, Output_section* dot_section);

  std::string name_;
  Expression* expression_;
  bool is_defsym_;
  bool provide_;
  bool hidden_;
  Global_symbol* symbol_ = nullptr;
};

class Script_assert_command {
 public:
  Script_assert_command(Expression* expression, std::string message)
      : expression_(expression), message_(std::move(message)) {}
  void check_script_assertion(const Global_symbol_table* symtab, const Output_layout* layout);
  // An ASSERT inside an output section description, which may read dot.
  void check_script_assertion_with_dot(const Global_symbol_table* symtab, const Output_layout* layout,
                                       uint64_t dot_value, Output_section* dot_section);
  void print(FILE* stream) const;

 private:
  Expression* expression_;
  std::string message_;
};

// The SECTIONS, MEMORY and PHDRS contents of the scripts: kept in parse
// order, then acted on by the layout of a SECTIONS link. The plan maps input
// sections to output sections, places orphans, gives output sections their
// addresses by walking the commands with a location counter, and makes the
// program segments.
class Script_sections_plan {
 public:
  struct Element;
  struct Memory_region {
    std::string name;
    int attributes;  // 1 x, 2 w, 4 r, 8 a, 16 i
    Expression* origin;
    Expression* length;
    // Where the next section without an address goes, from the origin; set
    // anew by every address assignment.
    mutable uint64_t current_offset = 0;
    // The description most recently found through "> region" or "AT>".
    mutable const Element* last_section = nullptr;
  };
  struct Phdr {
    std::string name;
    unsigned int type;
    bool includes_filehdr;
    bool includes_phdrs;
    bool flags_given;
    uint32_t flags;
    Expression* load_address;
    uint64_t evaluated_load_address = 0;
    Program_segment* segment = nullptr;
  };
  struct Input_spec {
    std::string file_pattern;
    int file_sort;
    std::vector<std::pair<std::string, int>> section_patterns;
    std::vector<std::string> excluded_files;
    bool keep;
    // Decided once when the spec is built ("?*[" present).
    bool file_pattern_is_wildcard = false;
    std::vector<bool> section_pattern_is_wildcard;
    std::vector<bool> excluded_is_wildcard;
    // The last file asked about and the answer: the sections of one file
    // come one after another, so each file is tested against the patterns
    // once rather than once per section.
    mutable const char* last_file = nullptr;
    mutable bool last_file_accepted = false;
    // Where dot stood after the spec placed its sections.
    uint64_t final_dot_value = 0;
    Output_section* final_dot_section = nullptr;
  };
  // One command of SECTIONS or of an output section description, or an
  // orphan output section put among the commands.
  struct Element {
    enum Kind { ASSIGNMENT, DOT_ASSIGNMENT, ASSERTION, OUTPUT_SECTION, INPUT_SECTIONS, DATA, FILL, ORPHAN };
    Kind kind;
    std::unique_ptr<Script_assignment> assignment;     // ASSIGNMENT
    std::unique_ptr<Script_assert_command> assertion;  // ASSERTION
    Expression* expression = nullptr;                  // DOT_ASSIGNMENT, DATA, FILL
    int data_size = 0;                                 // DATA
    bool data_signed = false;                          // DATA
    std::unique_ptr<Input_spec> input;                 // INPUT_SECTIONS
    // OUTPUT_SECTION: its name, header, trailer and commands.
    std::string name;
    Expression* address = nullptr;
    int section_type = 0;
    Expression* load_address = nullptr;
    Expression* alignment = nullptr;
    Expression* subalignment = nullptr;
    int constraint = 0;
    Expression* fill = nullptr;
    std::vector<std::string> phdrs;
    const Memory_region* region = nullptr;
    const Memory_region* load_region = nullptr;
    std::vector<Element> commands;
    // OUTPUT_SECTION and ORPHAN: the output section made for it.
    Output_section* output_section = nullptr;
    // OUTPUT_SECTION: what address assignment found, for a description
    // whose output section does not exist; and DATA_SEGMENT_RELRO_END.
    uint64_t evaluated_address = 0;
    uint64_t evaluated_load_address = 0;
    uint64_t evaluated_alignment = 0;
    // A discarding description that holds data or assigns to dot is
    // reported once, whatever the number of layout passes.
    bool reported_discarded_commands = false;
    bool is_relro = false;
  };

  Script_sections_plan();
  ~Script_sections_plan();
  Script_sections_plan(const Script_sections_plan&) = delete;
  Script_sections_plan& operator=(const Script_sections_plan&) = delete;

  bool saw_sections_clause() const { return saw_sections_clause_; }
  bool in_sections_clause() const { return in_sections_clause_; }
  void set_saw_segment_start_expression() { saw_segment_start_expression_ = true; }
  // A list: orphans go in among the commands, one at a time.
  using Element_list = std::list<std::unique_ptr<Element>>;
  const Element_list& elements() const { return elements_; }
  const std::vector<std::unique_ptr<Memory_region>>& memory_regions() const { return memory_regions_; }
  const std::vector<Phdr>& phdrs() const { return phdrs_; }
  bool has_phdrs() const { return saw_phdrs_clause_; }

  void start_sections();
  void finish_sections();
  void start_output_section(const char* name, size_t length, const Output_section_header* header);
  void finish_output_section(const Output_section_trailer* trailer);
  void add_data(int size, bool is_signed, Expression* expression);
  void add_fill(Expression* expression);
  void add_input_section(const Input_section_spec* spec, bool keep);
  void add_dot_assignment(Expression* expression);
  void add_section_assignment(const char* name, size_t length, Expression* expression, bool provide, bool hidden);
  void add_section_assertion(Expression* expression, const char* message, size_t length);
  void data_segment_align();
  void data_segment_relro_end();

  const Memory_region* find_memory_region(const char* name, size_t length) const;
  void add_memory_region(const char* name, size_t length, int attributes, Expression* origin,
                         Expression* length_expression);
  // The region the output section being described goes to; SET_ADDRESS for
  // "> region", clear for "AT> region".
  void set_memory_region(const Memory_region* region, bool set_address);
  void add_phdr(const char* name, size_t length, unsigned int type, bool includes_filehdr, bool includes_phdrs,
                bool flags_given, uint32_t flags, Expression* load_address);

  // What the SECTIONS description of NAME knows of its output section:
  // its address, load address, alignment and size, or what address
  // assignment computed when the section does not exist. False when no
  // description has that name.
  bool describe_output_section(const std::string& name, uint64_t* address, uint64_t* load_address, uint64_t* alignment,
                               uint64_t* size) const;
  void print(FILE* stream) const;
  // Enters the symbols that SECTIONS assigns, those inside output section
  // descriptions included.
  void add_symbols_to_table(Global_symbol_table* symtab);

  // The link's side; the layout calls these.
  //
  // Makes the output sections that descriptions need whether or not an
  // input section maps to them (those holding data or a dot assignment).
  void create_sections(Output_layout* layout);
  // The output section name for a section NAME of FILE (null for the
  // linker's own sections): null when the section is discarded. *SLOT is
  // the place of the description's output section, null for an orphan.
  const char* find_output_section_name(const char* file, const char* name, Output_section*** slot, int* section_type,
                                       bool* keep, bool match_input_spec);
  // Whether the first description that takes section NAME of FILE does so
  // under KEEP (garbage collection keeps it); orphans are not reported.
  bool keeps_input_section(const char* file, const char* name);
  // Puts an orphan output section among the commands.
  void place_orphan(Output_section* section);
  // Gives every output section its address and makes the segments; the
  // PT_LOAD segment that holds the file and program headers, or null.
  Program_segment* set_section_addresses(Global_symbol_table* symtab, Output_layout* layout);
  // After addresses are final: the values of the symbols SECTIONS assigns,
  // and its assertions.
  void finalize_symbols(Global_symbol_table* symtab, const Output_layout* layout);
  uint32_t estimate_segment_count(const Output_layout* layout) const;
  void put_headers_in_phdrs(Output_data* file_header, Output_data* segment_headers);
  void forget_script_segments();

 private:
  // The steps of set_definition_addresses, in section-layout.cc.
  class Definition_placement;
  std::vector<Element>* current_list();
  Element* open_section();
  Program_segment* create_segments(Output_layout* layout, uint64_t dot_alignment);
  Program_segment* attach_by_phdrs(Output_layout* layout, uint64_t dot_alignment);
  Program_segment* create_default_segments(Output_layout* layout, uint64_t dot_alignment);
  void set_definition_addresses(Element* definition, Global_symbol_table* symtab, Output_layout* layout, uint64_t* dot,
                                uint64_t* dot_alignment, uint64_t* load_address);
  void set_orphan_addresses(Element* orphan, Global_symbol_table* symtab, Output_layout* layout, uint64_t* dot,
                            uint64_t* load_address);
  void claim_region_for_orphan(const Memory_region* region, const Global_symbol_table* symtab,
                               const Output_layout* layout, const Output_section* os, uint64_t start, uint64_t end);
  const Memory_region* find_region_for_definition(const Element* definition, bool want_address, bool explicit_only,
                                                  const Element** previous) const;
  bool region_contains_range(const Global_symbol_table* symtab, const Output_layout* layout, uint64_t start,
                             uint64_t length) const;
  void check_constraints();

  struct Orphan_place {
    const char* name;
    const Element* location;  // null: no location yet
  };
  struct Orphan_table {
    Orphan_place places[11];
    bool first_element = true;
    const Element* last_place = nullptr;
    // Where each element stands, so that an orphan goes in without a walk.
    std::unordered_map<const Element*, Element_list::iterator> positions;
  };
  void init_orphan_table();

  bool saw_sections_clause_ = false;
  bool in_sections_clause_ = false;
  bool saw_data_segment_align_ = false;
  bool saw_relro_end_ = false;
  bool saw_segment_start_expression_ = false;
  bool saw_phdrs_clause_ = false;
  bool segments_created_ = false;
  // The NOLOAD sections already warned of as left out of every segment:
  // each layout pass decides again, and says so once.
  std::unordered_set<const Output_section*> unmapped_noload_warned_;
  Element_list elements_;
  // The output section descriptions among the elements: what mapping an
  // input section walks, without the orphans put among them.
  std::vector<Element*> definitions_;
  // The output section description being parsed.
  Element* open_output_section_ = nullptr;
  // How many elements the list held when DATA_SEGMENT_ALIGN was seen: the
  // ones past that are protected by DATA_SEGMENT_RELRO_END.
  size_t data_segment_align_position_ = 0;
  std::vector<std::unique_ptr<Memory_region>> memory_regions_;
  std::vector<Phdr> phdrs_;
  std::unique_ptr<Orphan_table> orphans_;
  size_t orphan_count_ = 0;
  // While addresses are assigned: the regions the description before the
  // current element moved on (its address region, and its load region when
  // that is another). Orphans placed after it take their room from them.
  const Memory_region* orphan_region_ = nullptr;
  const Memory_region* orphan_load_region_ = nullptr;
};

// The linker-script state of one command line, or of the dynamic list.
class Script_state {
 public:
  Script_state();
  ~Script_state();
  Script_state(const Script_state&) = delete;
  Script_state& operator=(const Script_state&) = delete;

  Version_script_data* version_script_info() { return &version_script_info_; }
  const Version_script_data* version_script_info() const { return &version_script_info_; }
  Script_sections_plan& sections_plan() { return sections_plan_; }
  const Script_sections_plan& sections_plan() const { return sections_plan_; }
  // Every expression node parsed into this state.
  Expression_pool* expression_pool() { return &expressions_; }

  const std::string& entry() const { return entry_; }
  void set_entry(std::string entry) { entry_ = std::move(entry); }
  const std::vector<std::unique_ptr<Script_assignment>>& assignments() const { return assignments_; }
  const std::unordered_set<std::string>& symbol_definitions() const { return symbol_definitions_; }
  const std::unordered_set<std::string>& symbol_references() const { return symbol_references_; }
  // The symbol references in the order scripts first made them, for the
  // symbol table to enter as undefined.
  const std::vector<std::string>& referenced_symbols() const { return reference_order_; }
  bool saw_sections_clause() const { return sections_plan_.saw_sections_clause(); }

  void add_symbol_assignment(const char* name, size_t length, bool is_defsym, Expression* expression, bool provide,
                             bool hidden);
  void record_assertion(Expression* expression, const char* message, size_t length);
  void note_symbol_reference(const char* name, size_t length);
  bool is_script_assigned_symbol(const char* name) const;
  void mark_script_symbol_references(Global_symbol_table* symtab);
  void collect_script_assigned_names(std::unordered_set<std::string>* names) const;
  void add_script_symbols_to_table(Global_symbol_table* symtab);
  void finalize_script_symbols(Global_symbol_table* symtab, const Output_layout* layout);
  void print(FILE* stream) const;
  // Keeps the inputs an input script named for the rest of the link: their
  // read tasks point at them. The scripts of one group are read side by
  // side, so both lists are kept under a lock.
  void adopt_inputs(std::unique_ptr<Input_argument_list> inputs);
  // The records of the scripts an incremental link files inputs under.
  void adopt_script_record(Script_record* record);
  // Keeps the text of an OPTION command as long as the options it set.
  const std::string& keep_option_word(std::string word) {
    Hold_lock hold(kept_lock_);
    return option_words_.emplace_back(std::move(word));
  }

 private:
  std::string entry_;
  Lock_wrapper kept_lock_{Lock_kind::mutex};
  std::vector<std::unique_ptr<Input_argument_list>> script_inputs_;
  std::vector<std::unique_ptr<Script_record>> script_records_;
  std::deque<std::string> option_words_;
  Expression_pool expressions_;
  std::vector<std::unique_ptr<Script_assignment>> assignments_;
  // The names of the top-level assignments, PROVIDE ones included: archive
  // member selection asks for each undefined symbol.
  std::unordered_set<std::string> assigned_names_;
  std::unordered_set<std::string> symbol_definitions_;
  std::unordered_set<std::string> symbol_references_;
  std::vector<std::string> reference_order_;
  std::vector<std::unique_ptr<Script_assert_command>> assertions_;
  Version_script_data version_script_info_;
  Script_sections_plan sections_plan_;
};

// --defsym: parses NAME=EXPRESSION into an assignment of the command line's
// script state; false (after the parser's message) when it does not parse.
bool define_symbol(Script_state* script_state, const char* definition);
// -T, --version-script and --dynamic-list; false when the file could not be
// read or parsed. Files a -T script names with INPUT or GROUP join the
// command line's inputs at the place of the -T option.
bool load_linker_script_file(const char* file_name, Parsed_command_line* command_line);
bool load_version_script_file(const char* file_name, Parsed_command_line* command_line);
bool load_dynamic_list_file(const char* file_name, Parsed_command_line* command_line, Script_state* dynamic_list);
void finalize_version_script(Version_script_data* data);

// What the read task of an input knows of a file that turned out to be
// neither an object nor an archive.
struct Input_script_file {
  // The path the file was found at, and its contents (NUL-terminated).
  const char* path;
  const char* contents;
  size_t size;
  bool is_in_sysroot;
  // Found by a library search, or through an extra search directory.
  bool is_searched_for;
};

// Parses an input that is neither an object nor an archive as a linker
// script and queues a read task for every file it names, chained by fresh
// blockers so that their symbols enter in the script's order; the last one
// releases NEXT_BLOCKER, and *TASKS_QUEUED says whether any was queued.
// False when the file is no script. When the script's OUTPUT_FORMAT names
// another target (only possible in a searched-for file, before any command
// that acts) *FOUND_INCOMPATIBLE is set and nothing is queued: the caller
// warns "skipping incompatible" and goes on with the search.
bool read_input_linker_script(Task_scheduler* workqueue, Global_symbol_table* symtab, Output_layout* layout,
                              Search_path* search_path, Object_registry* registry, Map_file_writer* map_file,
                              std::vector<Archive*>* group, const Input_list_entry* argument,
                              const Input_script_file& file, Task_token* next_blocker, bool* tasks_queued,
                              bool* found_incompatible);

// Drops all version trees, dependency lists and expression lists: version
// scripts have no effect on relocatable output.
void clear_version_script(Version_script_data* data);
void check_version_symbols_defined(const Version_script_data* data, const Global_symbol_table* symtab);
void dump_linker_script(const Script_state* state, FILE* stream);
void print_version_script(const Version_script_data* data, FILE* stream);
void create_script_sections(Script_state* state, Output_layout* layout);
void add_script_symbols_to_table(Script_state* state, Global_symbol_table* symtab);
void finalize_script_symbols(Script_state* state, Global_symbol_table* symtab, const Output_layout* layout);
// Before addresses are final: top-level assignments whose value is already
// absolute take it, so SECTIONS expressions can use them.
void set_absolute_script_symbols(Script_state* state, Global_symbol_table* symtab, const Output_layout* layout);
// The addresses of a SECTIONS link: the header segment, or null.
Program_segment* set_section_addresses_from_script(Script_state* state, Global_symbol_table* symtab,
                                                   Output_layout* layout);

}  // namespace quarry

#endif
