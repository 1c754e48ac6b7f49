// The .gdb_index section: the reader that walks each input's units for the
// names they define (or takes the public-name sections where they serve),
// the symbol hash table, the size and the write of the section in format
// version 7, and the --stats counters.
#include "linker/debug/gdb-index.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/debug/reloc-mapper.h"
#include "linker/input/object.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"
#include "utility/demangle/demangle.h"

namespace quarry {

namespace {

// Process-wide counters for --stats.
unsigned int cu_count = 0;
// Counts only the units that index_top_entry really walks entry by entry. A unit turned away for
// its language, or for a wrong top entry, is in cu_count or tu_count but not here.
unsigned int cu_without_public_names = 0;
unsigned int tu_count = 0;
unsigned int tu_without_public_names = 0;

// Tags whose entries give a name but are not searched for children. index_entry enters them when
// they are definitions and only remembers them when they are declarations.
bool is_group_a(uint32_t tag) {
  return tag == DW_TAG_base_type || tag == DW_TAG_constant || tag == DW_TAG_enumerator || tag == DW_TAG_subprogram ||
         tag == DW_TAG_variable;
}

// Tags that can be the scope of other names. index_entry records each of these before it goes to
// the children, since the children's qualified names are built from that record.
bool is_group_b(uint32_t tag) {
  switch (tag) {
    case DW_TAG_class_type:
    case DW_TAG_enumeration_type:
    case DW_TAG_structure_type:
    case DW_TAG_typedef:
    case DW_TAG_union_type:
    case DW_TAG_subrange_type:
    case DW_TAG_interface_type:
    case DW_TAG_namespace:
      return true;
    default:
      return false;
  }
}

// Qualifiers that can wrap the whole demangled name, such as the const of a const member function.
// They have to be peeled off before the scoped name underneath can be reached.
bool is_qualifier(demangle_node_kind kind) {
  switch (kind) {
    case dn_restrict:
    case dn_volatile:
    case dn_const:
    case dn_restrict_this:
    case dn_volatile_this:
    case dn_const_this:
    case dn_vendor_qualifier:
      return true;
    default:
      return false;
  }
}

// The class a member function's linkage name belongs to: the qualified name
// without its last component, or empty.
std::string class_name_from_linkage_name(const char* linkage_name) {
  // For _ZN3foo3Bar3bazEv the tree is the scoped name of foo::Bar and baz. The right side, baz, is
  // an identifier, so the scoped node is overwritten with its left side and prints as foo::Bar.
  // For _Z3foov no scoped node is found and the result stays empty.
  void* pool = nullptr;
  demangle_node* node = demangle_to_node_tree(linkage_name, 0, &pool);
  std::string result;
  if (node != nullptr) {
    while (node != nullptr && is_qualifier(node->kind)) node = node->u.op.left;
    if (node != nullptr && node->kind == dn_name_with_type) node = node->u.op.left;
    // Drops the arguments of a member template itself. Those of the enclosing class are deeper in
    // the tree and stay in the printed name.
    if (node != nullptr && node->kind == dn_template_instance) node = node->u.op.left;
    demangle_node* top = node;
    demangle_node* last_qualified = nullptr;
    while (node != nullptr && (node->kind == dn_scoped_name || node->kind == dn_local_name)) {
      last_qualified = node;
      node = node->u.op.right;
    }
    // The last component must be something a function can be called: a plain name, a template
    // instance, a constructor, a destructor or an operator. Other endings leave the result empty,
    // and the caller then falls back to the entry's own name.
    if (node != nullptr && last_qualified != nullptr && last_qualified->u.op.left != nullptr &&
        (node->kind == dn_identifier || node->kind == dn_template_instance || node->kind == dn_constructor ||
         node->kind == dn_destructor || node->kind == dn_operator || node->kind == dn_vendor_operator)) {
      *last_qualified = *last_qualified->u.op.left;
      size_t allocated = 0;
      char* printed = cplus_demangle_print(0, top, 30, &allocated);
      if (printed != nullptr) {
        result = printed;
        free(printed);
      }
    }
  }
  // The tree is needed up to the print above, so the pool is released only here. This also runs
  // when demangling failed; free accepts a null pointer.
  free(pool);
  return result;
}

// Reads the units of one section into the index.
class Gdb_index_info_reader : public Dwarf_info_reader {
 public:
  Gdb_index_info_reader(bool is_type_unit, Relobj* object, const unsigned char* symbols, int64_t symbols_size,
                        unsigned int shndx, unsigned int reloc_shndx, unsigned int reloc_type, Gdb_index* index)
      : Dwarf_info_reader(is_type_unit, object, symbols, symbols_size, shndx, reloc_shndx, reloc_type), index_(index) {}

 protected:
  void on_compile_unit(int64_t cu_offset, int64_t cu_length, Debug_info_entry* root) override {
    ++cu_count;
    // unit_ must be set before index_top_entry runs, because every range and symbol found below
    // the root is entered under it.
    unit_ = index_->add_unit_entry(static_cast<uint64_t>(cu_offset), static_cast<uint64_t>(cu_length));
    index_top_entry(root, false);
  }
  void on_type_unit(int64_t tu_offset, int64_t, uint64_t type_offset, uint64_t signature,
                    Debug_info_entry* root) override {
    ++tu_count;
    // Type units are numbered -1, -2, -3 and so on, because their final number follows all
    // compilation units and that count is not known until every input has been read. written_unit
    // turns them around: with 3 compilation units, the second type unit is -2 here and is written
    // as 3 + 1 = 4.
    unit_ = -1 - index_->add_type_unit_entry(static_cast<uint64_t>(tu_offset), type_offset, signature);
    index_top_entry(root, true);
  }

 private:
  // What is kept of an entry so that later entries can find its name and scope by offset. For an
  // inferred full name, name points into owned; otherwise it is a pointer obtained elsewhere and
  // owned is empty.
  struct Declaration_record {
    int64_t scope;  // enclosing entry, 0 at top level, -1 for a full name
    const char* name;
    std::string owned;
  };

  void index_top_entry(Debug_info_entry* root, bool type_unit);
  void index_unit_address_ranges(Debug_info_entry* root);
  bool use_public_name_sections(Debug_info_entry* root, bool type_unit);
  bool read_name_set_into_index(Pubnames_table* table, int64_t set_offset);
  void index_children(Debug_info_entry* parent, Debug_info_entry* context);
  void scan_children_for_declarations(Debug_info_entry* parent);
  void index_entry(Debug_info_entry* entry, Debug_info_entry* context);
  void scan_entry_for_declarations(Debug_info_entry* entry, Debug_info_entry* context);
  void remember_declaration(Debug_info_entry* entry, Debug_info_entry* context);
  void declared_scope_and_name(Debug_info_entry* entry, Debug_info_entry* context, int64_t* scope, const char** name);
  void remember_declaration_full_name(Debug_info_entry* entry, const std::string& full);
  std::string entry_qualified_name(Debug_info_entry* entry, Debug_info_entry* context);
  std::string scope_name_of(int64_t offset, int depth = 0);
  std::string infer_class_scope_name(Debug_info_entry* entry);
  bool is_declaration(Debug_info_entry* entry) { return entry->attribute_signed(DW_AT_declaration) != 0; }
  template <typename Visit>
  void for_each_child(Debug_info_entry* parent, Visit visit);

  Gdb_index* index_;
  // Zero or more for a compilation unit, negative for a type unit.
  int unit_ = 0;
  uint32_t language_ = 0;
  // Keyed by entry offset and emptied at the start of each unit. It holds the scopes met on the
  // way down as well as true declarations.
  std::unordered_map<int64_t, Declaration_record> declarations_;
};

// Calls visit for each direct child in offset order. The child lives only for that call, so a
// visitor must copy what it wants to keep, such as the offset and name in a Declaration_record.
template <typename Visit>
void Gdb_index_info_reader::for_each_child(Debug_info_entry* parent, Visit visit) {
  // The walk recurses through the visitors, so this limit also bounds the stack on deeply nested
  // input.
  if (parent->depth() >= max_entry_depth) {
    report_nesting_too_deep();
    return;
  }
  int64_t offset = parent->child_offset();
  while (offset != 0) {
    Debug_info_entry child(this, offset, parent);
    if (child.tag() == 0) break;
    visit(&child);
    int64_t next = child.sibling_offset();
    // Offsets only move forward; anything else is damaged input.
    if (next <= offset) break;
    offset = next;
  }
}

// Tries the cheap source first: the public-name sets, and only if those do not serve the walk over
// the entries. The language check comes after that, so a unit in one of the listed languages is
// still indexed when it has public names.
void Gdb_index_info_reader::index_top_entry(Debug_info_entry* root, bool type_unit) {
  declarations_.clear();
  uint32_t tag = root->tag();
  if (tag != DW_TAG_compile_unit && tag != DW_TAG_type_unit) {
    report_warning(_("%s: top level DIE is not DW_TAG_compile_unit or DW_TAG_type_unit"), object()->name().c_str());
    return;
  }
  language_ = static_cast<uint32_t>(root->attribute_signed(DW_AT_language));
  // Address ranges are recorded before the early return below, since a unit needs them wherever
  // its names come from. Type units get none.
  if (!type_unit) index_unit_address_ranges(root);
  if (use_public_name_sections(root, type_unit)) return;
  switch (language_) {
    case DW_LANG_Ada83:
    case DW_LANG_Fortran77:
    case DW_LANG_Fortran90:
    case DW_LANG_Java:
    case DW_LANG_Ada95:
    case DW_LANG_Fortran95:
    case DW_LANG_Fortran03:
    case DW_LANG_Fortran08:
      report_warning(_("%s: --gdb-index currently supports only C and C++ languages"), object()->name().c_str());
      return;
    default:
      break;
  }
  if (type_unit)
    ++tu_without_public_names;
  else
    ++cu_without_public_names;
  // The null context marks direct children of the unit: their scope is 0, and their names get no
  // prefix unless they complete a recorded declaration.
  index_children(root, nullptr);
}

// Looks for a range list first and falls back to the low_pc and high_pc pair. Each list found is
// handed to add_address_ranges, which takes ownership of it.
void Gdb_index_info_reader::index_unit_address_ranges(Debug_info_entry* root) {
  unsigned int ranges_shndx = 0;
  const Entry_attribute* ranges = root->find_attribute(DW_AT_ranges);
  if (ranges != nullptr && cu_version() >= 5) {
    // DWARF 5 lists live in .debug_rnglists, by index or by offset.
    if (ranges->form == DW_FORM_rnglistx || ranges->form == DW_FORM_sec_offset) {
      Range_list* list =
          range_lists()->read_rnglists(object(), symbols(), symbols_size(), ranges->form, ranges->value, ranges->aux);
      if (list != nullptr) index_->add_address_ranges(object(), unit_, list);
    }
    // A version 5 unit with DW_AT_ranges ends here whether or not a list was read, so its value is
    // never interpreted as an offset into the older range section.
    return;
  }
  int64_t ranges_offset = root->attribute_section_offset(DW_AT_ranges, &ranges_shndx);
  if (ranges_offset != -1) {
    Range_list* list = range_lists()->read_range_list(object(), symbols(), symbols_size(), address_size(), ranges_shndx,
                                                      static_cast<uint64_t>(ranges_offset));
    if (list != nullptr) index_->add_address_ranges(object(), unit_, list);
    return;
  }
  unsigned int low_shndx = 0, high_shndx = 0;
  int64_t low = root->attribute_address(DW_AT_low_pc, &low_shndx);
  int64_t high = root->attribute_address(DW_AT_high_pc, &high_shndx);
  // No address form was found, so high_pc is taken as a length: low 0x100 with length 0x40 gives
  // 0x140, in the section of low_pc. If low itself is missing, the sum is meaningless, but the
  // next test discards it.
  if (high == -1) {
    // The length and the start come from the input: their sum may wrap.
    high = static_cast<int64_t>(static_cast<uint64_t>(low) + root->attribute_unsigned(DW_AT_high_pc));
    high_shndx = low_shndx;
  }
  if (low == -1 || (low == 0 && high == 0)) return;
  if (low_shndx != high_shndx) {
    report_warning(_("%s: DWARF info may be corrupt; low_pc and high_pc are in different "
                     "sections"),
                   object()->name().c_str());
    return;
  }
  // Code from a section left out of the link has no output address to record. Section index 0
  // means the address is tied to no input section and passes; write_contents then uses it as it
  // stands.
  if (low_shndx != 0 && !object()->is_section_included(low_shndx)) return;
  Range_list* list = new Range_list;
  list->push_back({low_shndx, static_cast<uint64_t>(low), static_cast<uint64_t>(high)});
  index_->add_address_ranges(object(), unit_, list);
}

// Returns true when the unit needs no walk over its entries, which can also mean that nothing was
// read just now: the names may have come in with an earlier unit.
bool Gdb_index_info_reader::use_public_name_sections(Debug_info_entry* root, bool type_unit) {
  if (type_unit && root->attribute_string(DW_AT_GNU_dwo_name) != nullptr) return true;
  unsigned int shndx = 0;
  int64_t stmt = root->attribute_section_offset(DW_AT_stmt_list, &shndx);
  int64_t ref = root->attribute_section_offset(DW_AT_GNU_pubnames, &shndx);
  uint64_t flag = root->attribute_unsigned(DW_AT_GNU_pubnames);
  // A type unit without a public-names attribute of its own is covered if the names last read
  // belong to the same object and line table. A compilation unit in this position has to be
  // walked.
  if (ref == -1 && flag == 0) return type_unit && index_->names_already_read(object(), stmt);
  if (index_->names_already_read(object(), stmt)) return true;
  index_->note_names_read(object(), stmt);
  // Both sets are read before the results are combined. Folding the two calls into one ||
  // expression would skip the types whenever the names were found.
  bool names = read_name_set_into_index(index_->names_table(), index_->lookup_names_set_offset(cu_offset()));
  bool types = read_name_set_into_index(index_->types_table(), index_->lookup_types_set_offset(cu_offset()));
  return names || types;
}

bool Gdb_index_info_reader::read_name_set_into_index(Pubnames_table* table, int64_t set_offset) {
  // The table is null when the object has no readable section of this kind, and set_offset is -1
  // when the map has no set for the unit.
  if (table == nullptr || !table->read_header(set_offset)) return false;
  uint8_t attribute_byte = 0;
  while (const char* name = table->next_name(&attribute_byte)) index_->enter_index_symbol(unit_, name, attribute_byte);
  return true;
}

void Gdb_index_info_reader::index_children(Debug_info_entry* parent, Debug_info_entry* context) {
  for_each_child(parent, [&](Debug_info_entry* child) { index_entry(child, context); });
}

void Gdb_index_info_reader::scan_children_for_declarations(Debug_info_entry* parent) {
  for_each_child(parent, [&](Debug_info_entry* child) { scan_entry_for_declarations(child, parent); });
}

// Definitions become symbols, while declarations are only remembered, so that a definition
// elsewhere in the unit can refer back to them. A static member defined outside its class gets its
// class prefix this way.
void Gdb_index_info_reader::index_entry(Debug_info_entry* entry, Debug_info_entry* context) {
  uint32_t tag = entry->tag();
  if (is_group_a(tag)) {
    if (is_declaration(entry)) {
      remember_declaration(entry, context);
    } else {
      std::string name = entry_qualified_name(entry, context);
      if (!name.empty()) index_->enter_index_symbol(unit_, name.c_str(), 0);
    }
    return;
  }
  if (!is_group_b(tag)) return;
  std::string full;
  // Only a class, structure or union directly under the unit is tried, since its entry shows no
  // enclosing scope. The linkage name of a member function may still reveal one, giving foo::Bar
  // where the entry says only Bar.
  if (context == nullptr && (tag == DW_TAG_class_type || tag == DW_TAG_structure_type || tag == DW_TAG_union_type))
    full = infer_class_scope_name(entry);
  // This has to come before the children are visited, because scope_name_of finds this entry only
  // through its record.
  if (full.empty())
    remember_declaration(entry, context);
  else
    remember_declaration_full_name(entry, full);
  if (tag == DW_TAG_namespace || !is_declaration(entry)) {
    std::string name = full.empty() ? entry_qualified_name(entry, context) : full;
    if (!name.empty()) index_->enter_index_symbol(unit_, name.c_str(), 0);
  }
  // Children of namespaces and enumerations are symbols in their own right, so they go through
  // index_entry. Children of the other tags are searched for declarations only.
  if (tag == DW_TAG_namespace || tag == DW_TAG_enumeration_type)
    index_children(entry, entry);
  else
    scan_children_for_declarations(entry);
}

// The counterpart of index_entry that enters no symbols. It descends through nested types so that
// a later definition can find the member declaration it completes.
void Gdb_index_info_reader::scan_entry_for_declarations(Debug_info_entry* entry, Debug_info_entry* context) {
  uint32_t tag = entry->tag();
  if (is_group_a(tag)) {
    if (is_declaration(entry)) remember_declaration(entry, context);
  } else if (is_group_b(tag)) {
    if (is_declaration(entry)) remember_declaration(entry, context);
    scan_children_for_declarations(entry);
  }
}

// The scope and name of ENTRY inside CONTEXT: those of the declaration it
// completes, where one was seen, else its own.
void Gdb_index_info_reader::declared_scope_and_name(Debug_info_entry* entry, Debug_info_entry* context, int64_t* scope,
                                                    const char** name) {
  *name = entry->name();
  *scope = context != nullptr ? context->offset() : 0;
  // A completed declaration is preferred, and the abstract origin is used only when there is none.
  // The lookup succeeds only for entries already recorded; otherwise the entry's own name and
  // context stand.
  int64_t ref = entry->completed_declaration();
  if (ref == 0) ref = entry->abstract_origin();
  if (ref > 0) {
    auto found = declarations_.find(ref);
    if (found != declarations_.end()) {
      *scope = found->second.scope;
      *name = found->second.name;
    }
  }
}

void Gdb_index_info_reader::remember_declaration(Debug_info_entry* entry, Debug_info_entry* context) {
  const char* name;
  int64_t scope;
  declared_scope_and_name(entry, context, &scope, &name);
  // An unnamed scope gets a placeholder so that the names of its members can still be built.
  // entry_qualified_name is stricter: it accepts an unnamed namespace but gives nothing for other
  // unnamed entries.
  if (name == nullptr) {
    uint32_t tag = entry->tag();
    name = tag == DW_TAG_namespace    ? "(anonymous namespace)"
           : tag == DW_TAG_union_type ? "(anonymous union)"
                                      : "(unknown)";
  }
  // emplace keeps the first record for an offset, so a second visit to the same entry changes
  // nothing.
  declarations_.emplace(entry->offset(), Declaration_record{scope, name, std::string()});
}

void Gdb_index_info_reader::remember_declaration_full_name(Debug_info_entry* entry, const std::string& full) {
  auto inserted = declarations_.emplace(entry->offset(), Declaration_record{-1, nullptr, full});
  // The record's own copy; the map's nodes do not move.
  if (inserted.second) inserted.first->second.name = inserted.first->second.owned.c_str();
}

std::string Gdb_index_info_reader::entry_qualified_name(Debug_info_entry* entry, Debug_info_entry* context) {
  const char* name;
  int64_t scope;
  declared_scope_and_name(entry, context, &scope, &name);
  if (name == nullptr) {
    if (entry->tag() == DW_TAG_namespace)
      name = "(anonymous namespace)";
    else
      return std::string();
  }
  // Enumerators are named in the scope around their enumeration, so one level is skipped: red in
  // an enumeration Color in namespace ns becomes ns::red, not ns::Color::red.
  if (entry->tag() == DW_TAG_enumerator) {
    auto found = declarations_.find(scope);
    if (found != declarations_.end()) scope = found->second.scope;
  }
  std::string result;
  // Only a positive scope is looked up. Scope 0 is the top level, and -1 marks a name that is
  // already complete.
  if (scope > 0) result = scope_name_of(scope) + "::";
  result += name;
  return result;
}

// Builds the name from the outermost scope inwards. With B recorded inside A and A at the top
// level, the offset of B gives "A::B".
std::string Gdb_index_info_reader::scope_name_of(int64_t offset, int depth) {
  auto found = declarations_.find(offset);
  if (found == declarations_.end()) return std::string();
  const Declaration_record& record = found->second;
  std::string result;
  // Scopes enclose their members, so a chain deeper than entries nest is
  // a cycle that damaged input made.
  if (record.scope > 0 && depth < max_entry_depth) result = scope_name_of(record.scope, depth + 1) + "::";
  result += record.name;
  return result;
}

std::string Gdb_index_info_reader::infer_class_scope_name(Debug_info_entry* entry) {
  Elf_reloc_mapper* mapper = reloc_mapper();
  // Looking at the members moves the relocation mapper forward, and index_entry visits the same
  // children again afterwards. Restoring the position lets that second pass find their
  // relocations.
  uint64_t saved = mapper != nullptr ? mapper->do_save_position() : 0;
  std::string result;
  for_each_child(entry, [&](Debug_info_entry* child) {
    // The walk cannot be stopped from the visitor, so once a name is found the remaining children
    // are passed over without effect.
    if (!result.empty() || child->tag() != DW_TAG_subprogram) return;
    const char* linkage = child->linkage_name();
    if (linkage != nullptr) result = class_name_from_linkage_name(linkage);
  });
  if (mapper != nullptr) mapper->do_restore_position(saved);
  return result;
}

}  // namespace

Gdb_index::Gdb_index() : Output_section_data(4), name_pool_(1) {}

Gdb_index::~Gdb_index() = default;

// Fills the map from unit offset to set offset for one kind of public names, so that each unit can
// go straight to its own set. On a null return the map is empty and the units fall back to other
// sources.
std::unique_ptr<Pubnames_table> Gdb_index::map_name_sets(Dwarf_info_reader* reader, uint32_t attribute) {
  bool types = attribute == DW_AT_GNU_pubtypes;
  auto table = std::make_unique<Pubnames_table>(reader, types);
  std::unordered_map<int64_t, int64_t>& map = types ? types_sets_ : names_sets_;
  map.clear();
  if (!table->read_name_section(reader->object(), reader->symbols(), reader->symbols_size())) return nullptr;
  int64_t set_offset = 0;
  while (table->read_header(set_offset)) {
    // With sets of 0x40 and 0x30 bytes, the recorded set offsets are 0 and 0x40. If two sets name
    // the same unit, the first is kept.
    map.emplace(static_cast<int64_t>(table->cu_offset()), set_offset);
    // Each set is at least its header long, so the walk moves forward.
    if (table->unit_length() <= 0 || table->unit_length() > INT64_MAX - set_offset) break;
    set_offset += table->unit_length();
  }
  return table;
}

void Gdb_index::scan_object_debug_info(bool is_type_unit, Relobj* object, const unsigned char* symbols,
                                       int64_t symbols_size, unsigned int shndx, unsigned int reloc_shndx,
                                       unsigned int reloc_type) {
  Gdb_index_info_reader reader(is_type_unit, object, symbols, symbols_size, shndx, reloc_shndx, reloc_type, this);
  // The name tables are rebuilt only when the object changes, as one object may be scanned for
  // several sections. The remembered line-table offset must be reset too: offsets repeat between
  // objects, and a stale match would make a new unit's names look already read.
  if (object != loaded_names_object_) {
    loaded_names_object_ = object;
    read_names_stmt_offset_ = -1;
    names_ = map_name_sets(&reader, DW_AT_GNU_pubnames);
    types_ = map_name_sets(&reader, DW_AT_GNU_pubtypes);
  }
  reader.walk_debug_info();
}

int64_t Gdb_index::lookup_names_set_offset(int64_t cu_offset) const {
  auto found = names_sets_.find(cu_offset);
  return found == names_sets_.end() ? -1 : found->second;
}

int64_t Gdb_index::lookup_types_set_offset(int64_t cu_offset) const {
  auto found = types_sets_.find(cu_offset);
  return found == types_sets_.end() ? -1 : found->second;
}

// Assumes a free slot exists and that the symbol is not in the table yet; it compares no keys. The
// probe sequence must stay the same as in enter_index_symbol, or symbols moved by a growth would
// no longer be found.
void Gdb_index::place_symbol(std::unique_ptr<Index_symbol> symbol) {
  size_t mask = symbol_slots_.size() - 1;
  size_t index = symbol->hash & mask;
  // The table size is a power of two and the step is odd, so probing reaches every slot. Hash 5 in
  // 1024 slots gives step 85 and the slots 5, 90, 175. The debugger probes the written table the
  // same way, so neither formula can change alone.
  size_t step = ((symbol->hash * 17) & mask) | 1;
  while (symbol_slots_[index] != nullptr) index = (index + step) & mask;
  symbol_slots_[index] = std::move(symbol);
}

void Gdb_index::grow_symbol_table() {
  // Starting at 1024 and doubling keeps the size a power of two, which the masks rely on.
  size_t capacity = symbol_slots_.empty() ? 1024 : symbol_slots_.size() * 2;
  std::vector<std::unique_ptr<Index_symbol>> old;
  old.swap(symbol_slots_);
  symbol_slots_.resize(capacity);
  for (auto& symbol : old)
    if (symbol != nullptr) place_symbol(std::move(symbol));
}

void Gdb_index::enter_index_symbol(int unit, const char* name, uint8_t attribute_byte) {
  uint32_t hash = 0;
  // This is the hash the debugger computes for its lookups, with unsigned wraparound: "a" gives 97
  // - 113, which is 0xfffffff0. Case is folded only here, so Foo and foo share a hash but remain
  // separate symbols.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p)
    hash = hash * 67 + (static_cast<uint32_t>(tolower(*p)) & 0xff) - 113;
  Strtab_key key = 0;
  // Equal strings get equal keys, so the probe below compares keys instead of text.
  const char* pooled = name_pool_.add_c_string(name, true, &key);
  // Growth comes before the slot is computed, because it changes the mask and moves the symbols.
  // With 1024 slots it happens once 768 symbols are held, which also guarantees the probe an empty
  // slot to stop at.
  if (4 * symbol_count_ / 3 >= symbol_slots_.size()) grow_symbol_table();
  size_t mask = symbol_slots_.size() - 1;
  size_t index = hash & mask;
  size_t step = ((hash * 17) & mask) | 1;
  while (symbol_slots_[index] != nullptr && symbol_slots_[index]->name_key != key) index = (index + step) & mask;
  if (symbol_slots_[index] == nullptr) {
    // The symbol keeps an index into unit_lists_, which stays valid when that vector reallocates.
    symbol_slots_[index] =
        std::make_unique<Index_symbol>(Index_symbol{key, pooled, hash, static_cast<uint32_t>(unit_lists_.size())});
    unit_lists_.emplace_back();
    ++symbol_count_;
  }
  std::vector<Unit_entry>& list = unit_lists_[symbol_slots_[index]->unit_list];
  // Units are read one after another, so a name repeated in a unit with the same attributes meets
  // its previous entry at the back of the list.
  if (list.empty() || list.back().unit != unit || list.back().attribute_byte != attribute_byte)
    list.push_back({unit, attribute_byte});
}

// Fixes the offset of each part as well as the total. With 2 compilation units, 1 type unit, 3
// ranges and 1024 slots, the parts start at 24, 56, 80, 140 and 8332. Anything entered afterwards
// makes these offsets stale.
uint64_t Gdb_index::compute_size() {
  name_pool_.assign_string_offsets();
  unit_list_offsets_.clear();
  unit_list_offsets_.reserve(unit_lists_.size());
  int64_t lists_total = 0;
  for (const auto& list : unit_lists_) {
    unit_list_offsets_.push_back(lists_total);
    // A list takes one word for its count and one for each entry, so a list of 2 takes 12 bytes.
    lists_total += 4 * (static_cast<int64_t>(list.size()) + 1);
  }
  size_t range_count = 0;
  for (const Address_entry& entry : addresses_) range_count += entry.ranges->size();
  tu_offset_ = 24 + 16 * static_cast<int64_t>(cus_.size());
  address_offset_ = tu_offset_ + 24 * static_cast<int64_t>(tus_.size());
  symtab_offset_ = address_offset_ + 20 * static_cast<int64_t>(range_count);
  pool_offset_ = symtab_offset_ + 8 * static_cast<int64_t>(symbol_slots_.size());
  names_offset_ = pool_offset_ + lists_total;
  return static_cast<uint64_t>(names_offset_ + name_pool_.get_strtab_size());
}

void Gdb_index::set_final_data_size() {
  if (size_is_final() || size_is_fixed()) internal_unreachable();
  set_data_size(compute_size());
}

void Gdb_index::do_refresh_current_size() { set_current_data_size_for_child(compute_size()); }

namespace {

// Writes the low 32 bits with the least significant byte first, whatever the host's or target's
// byte order, as the index format requires.
void put32(unsigned char* p, uint64_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

void put64(unsigned char* p, uint64_t value) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

}  // namespace

// Needs the offsets from compute_size and output sections with addresses. The checks between the
// parts stop the link if what is written differs from what was measured, since the header would
// then point to the wrong places.
void Gdb_index::write_contents(unsigned char* view, uint64_t view_size) const {
  if (static_cast<uint64_t>(names_offset_) > view_size) internal_unreachable();
  unsigned char* p = view;
  put32(p, 7);
  put32(p + 4, 24);
  put32(p + 8, static_cast<uint64_t>(tu_offset_));
  put32(p + 12, static_cast<uint64_t>(address_offset_));
  put32(p + 16, static_cast<uint64_t>(symtab_offset_));
  put32(p + 20, static_cast<uint64_t>(pool_offset_));
  p += 24;
  for (const Cu_entry& cu : cus_) {
    put64(p, cu.offset);
    put64(p + 8, cu.length);
    p += 16;
  }
  if (p - view != tu_offset_) internal_unreachable();
  for (const Tu_entry& tu : tus_) {
    put64(p, tu.offset);
    put64(p + 8, tu.type_offset);
    put64(p + 16, tu.signature);
    p += 24;
  }
  if (p - view != address_offset_) internal_unreachable();
  for (const Address_entry& entry : addresses_) {
    for (const Address_range& range : *entry.ranges) {
      uint64_t base = 0;
      if (range.shndx != 0) {
        Output_section* os = entry.object->do_output_section(range.shndx);
        uint64_t offset = entry.object->do_output_section_offset(range.shndx);
        if (os == nullptr || !os->address_is_set()) internal_unreachable();
        // A section whose bytes the output section places itself has no
        // single offset: a section rebuilt whole (with stubs after it)
        // still starts at one address; a merged one's range cannot be
        // given and stays empty.
        if (offset == ~uint64_t{0} && os->find_output_address(entry.object, range.shndx, 0, &base)) {
          put64(p, base + range.start);
          put64(p + 8, base + range.end);
          put32(p + 16, written_unit(entry.unit));
          p += 20;
          continue;
        }
        // The entry is written even though it is empty: compute_size counted every range, and
        // leaving one out would shift all the parts behind it.
        if (offset == ~uint64_t{0}) {
          put64(p, 0);
          put64(p + 8, 0);
          put32(p + 16, written_unit(entry.unit));
          p += 20;
          continue;
        }
        // With the output section at 0x400000, the input section 0x100 into it and a range
        // starting at 0x10, the written start is 0x400110.
        base = os->address() + offset;
      }
      put64(p, base + range.start);
      put64(p + 8, base + range.end);
      put32(p + 16, written_unit(entry.unit));
      p += 20;
    }
  }
  if (p - view != symtab_offset_) internal_unreachable();
  // Names are stored after the unit lists, but their offsets count from the start of the lists.
  // With 40 bytes of lists, a name at 6 in the string pool is written as 46.
  uint64_t lists_to_names = static_cast<uint64_t>(names_offset_ - pool_offset_);
  uint64_t pool_size = static_cast<uint64_t>(name_pool_.get_strtab_size());
  for (const auto& symbol : symbol_slots_) {
    if (symbol == nullptr) {
      // Two zeros mark a free slot. A used slot cannot look the same: its name lies behind at
      // least one unit list, so its name offset is never zero.
      put32(p, 0);
      put32(p + 4, 0);
    } else {
      uint64_t name_offset = static_cast<uint64_t>(name_pool_.get_offset_from_key(symbol->name_key));
      if (name_offset >= pool_size) internal_unreachable();
      put32(p, name_offset + lists_to_names);
      put32(p + 4, static_cast<uint64_t>(unit_list_offsets_[symbol->unit_list]));
    }
    p += 8;
  }
  if (p - view != pool_offset_) internal_unreachable();
  // The order must be that of compute_size, as the offsets stored in the symbol table were taken
  // from it.
  for (const auto& list : unit_lists_) {
    put32(p, list.size());
    p += 4;
    for (const Unit_entry& e : list) {
      // The unit number fills the low 24 bits and the attribute byte the top 8: unit 4 with
      // attributes 0x30 is written as 0x30000004.
      put32(p, written_unit(e.unit) | (static_cast<uint32_t>(e.attribute_byte) << 24));
      p += 4;
    }
  }
  if (p - view != names_offset_) internal_unreachable();
  name_pool_.write_to_buffer(p, static_cast<size_t>(view_size - static_cast<uint64_t>(names_offset_)));
}

void Gdb_index::do_write(Output_image_file* file) {
  if (!offset_is_set() || !size_is_final()) internal_unreachable();
  int64_t off = offset();
  int64_t size = static_cast<int64_t>(data_size());
  // Size is compared first so that the subtraction cannot go negative. Adding off and size instead
  // could overflow.
  if (off < 0 || size > file->size() || off > file->size() - size) internal_unreachable();
  unsigned char* view = file->get_output_view(off, size);
  write_contents(view, static_cast<uint64_t>(size));
}

void Gdb_index::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** gdb_index"));
}

void print_gdb_index_stats() {
  if (!link_params->options().gdb_index()) return;
  fprintf(stderr, _("%s: DWARF CUs: %u\n"), linker_program_name, cu_count);
  fprintf(stderr, _("%s: DWARF CUs without pubnames/pubtypes: %u\n"), linker_program_name, cu_without_public_names);
  fprintf(stderr, _("%s: DWARF TUs: %u\n"), linker_program_name, tu_count);
  fprintf(stderr, _("%s: DWARF TUs without pubnames/pubtypes: %u\n"), linker_program_name, tu_without_public_names);
}

void print_debugger_index_stats() { print_gdb_index_stats(); }

}  // namespace quarry
