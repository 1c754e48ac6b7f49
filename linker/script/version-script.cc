// Version scripts and dynamic lists: the nodes and pattern lists the grammar
// builds, the match tables made once option processing ends, and the lookup
// that tells a symbol's version and whether it stays global. Exact names
// win over wildcards, later versions' wildcards over earlier ones, and the
// last "*" is the fallback of all.
#include <fnmatch.h>

#include <cstdlib>
#include <cstring>

#include "linker/base/errors.h"
#include "linker/script/parse.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"
#include "utility/demangle/demangle.h"

namespace quarry {

Version_script_data::Version_script_data() = default;
Version_script_data::~Version_script_data() = default;

// The table owns the node and the caller gets a borrowed pointer. Each node is a separate heap
// object, so its address stays good when nodes_ grows, and the match tables can keep raw pointers
// to it until clear().
Version_node* Version_script_data::new_node() {
  nodes_.push_back(std::make_unique<Version_node>());
  return nodes_.back().get();
}

Version_pattern_list* Version_script_data::new_pattern_list() {
  pattern_lists_.push_back(std::make_unique<Version_pattern_list>());
  return pattern_lists_.back().get();
}

Version_dependency_list* Version_script_data::new_dependency_list() {
  dependency_lists_.push_back(std::make_unique<Version_dependency_list>());
  return dependency_lists_.back().get();
}

void Version_script_data::clear() {
  dependency_lists_.clear();
  nodes_.clear();
  pattern_lists_.clear();
}

// The flag lets the work run once: a second call neither enters the patterns again nor repeats the
// conflict messages. Nodes added after the first call never reach the tables, so parsing must be
// over by then.
void Version_script_data::finalize() {
  if (finalized_) return;
  build_match_tables();
  finalized_ = true;
}

// Compacts the text in place while it scans. "a\*b" becomes "a*b" and gives false, an exact name.
// On true the scan stops at the wildcard and the string may be half rewritten, so a caller must
// then go back to the pattern's own text.
bool unescape_until_wildcard(std::string* text) {
  std::string& s = *text;
  size_t out = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '*' || c == '?' || c == '[') return true;
    if (c == '\\') {
      // A backslash that ends the text has nothing to escape and is kept, so "a\" comes back as it
      // was.
      if (i + 1 == s.size()) return false;
      c = s[++i];
    }
    s[out++] = c;
  }
  s.resize(out);
  return false;
}

// Every node's local patterns go in before its global ones, so a name that
// one node lists both ways stays local.
void Version_script_data::build_match_tables() {
  for (const auto& node : nodes_) {
    add_patterns(node->local, node.get(), false);
    add_patterns(node->global, node.get(), true);
  }
}

// Sends each pattern to one of three places: "*" becomes the default, other wildcards are queued
// in script order, and the rest go to the exact table of their language. The entries hold
// addresses of patterns and nodes, so the lists must not change once the tables are made.
void Version_script_data::add_patterns(const Version_pattern_list* list, const Version_node* node, bool is_global) {
  if (list == nullptr) return;
  for (const Version_pattern& pattern : list->patterns) {
    if (pattern.text == "*") {
      // The tags are compared, not the node pointers. Whichever message is given, the newer "*"
      // still replaces the older one below.
      if (default_node_ != nullptr && default_node_->tag != node->tag) {
        report_warning(_("wildcard match appears in both version '%s' and '%s' in script"), default_node_->tag.c_str(),
                       node->tag.c_str());
      } else if (default_node_ != nullptr && default_is_global_ != is_global) {
        report_error(_("wildcard match appears as both global and local in version '%s' in script"), node->tag.c_str());
      }
      default_node_ = node;
      default_is_global_ = is_global;
      continue;
    }
    std::string name = pattern.text;
    // For a quoted pattern the first test ends the condition, so its backslashes and asterisks
    // stay part of the name. A wildcard entry points at the pattern itself, because name may be
    // half unescaped by now.
    if (!pattern.exact_match && unescape_until_wildcard(&name)) {
      wildcards_.push_back(Wildcard_entry{&pattern, node, is_global});
      continue;
    }
    int language = pattern.language;
    // A language without exact patterns keeps a null table, which lets the lookup pass over it
    // without demangling the symbol.
    if (exact_[language] == nullptr) exact_[language] = std::make_unique<Exact_table>();
    add_exact_match(name, node, is_global, &pattern, exact_[language].get());
  }
}

// The first node to name a symbol keeps it; later ones only leave a trace for the messages. Since
// build_match_tables() enters local patterns first, a clash within one version leaves the local
// entry standing.
void Version_script_data::add_exact_match(const std::string& name, const Version_node* node, bool is_global,
                                          const Version_pattern* pattern, Exact_table* table) {
  auto found = table->find(name);
  if (found == table->end()) {
    // The caller's string lasts for one turn of its loop, so the key is made from a copy that the
    // object itself stores.
    const std::string& key = exact_names_.emplace_back(name);
    table->emplace(key, Exact_entry{node, is_global, pattern, nullptr});
    return;
  }
  Exact_entry& entry = found->second;
  if (entry.node->tag != node->tag) {
    // Only the first rival version is remembered, and the warning waits until a symbol of that
    // name is looked up. With "dup" in A, B and C, the entry stays A's and the message names B.
    if (entry.ambiguous_node == nullptr) entry.ambiguous_node = node;
  } else if (entry.is_global != is_global) {
    report_error(_("'%s' appears as both a global and a local symbol for version '%s' in script"), name.c_str(),
                 node->tag.c_str());
  }
}

namespace {

// The name a pattern of LANGUAGE is matched against: C patterns see the
// symbol's own name, C++ and Java patterns its demangled name, made once
// per lookup. Null when it does not demangle.
const char* get_name_to_match(const char* name, int language, std::unique_ptr<char, decltype(&std::free)>* cxx_cache,
                              std::unique_ptr<char, decltype(&std::free)>* java_cache, bool* cxx_tried,
                              bool* java_tried) {
  switch (language) {
    case LANGUAGE_C:
      return name;
    case LANGUAGE_CXX:
      // A null cache can mean "not tried yet" or "does not demangle"; the flag tells them apart,
      // so a failing name is demangled once and not again for every pattern.
      if (!*cxx_tried) {
        cxx_cache->reset(cplus_demangle(name, DEMANGLE_PARAMS | DEMANGLE_ANSI));
        *cxx_tried = true;
      }
      return cxx_cache->get();
    case LANGUAGE_JAVA:
      if (!*java_tried) {
        java_cache->reset(cplus_demangle(name, DEMANGLE_PARAMS | DEMANGLE_ANSI | DEMANGLE_JAVA));
        *java_tried = true;
      }
      return java_cache->get();
    default:
      internal_unreachable();
  }
}

}  // namespace

// Tries the exact tables, then the wildcards from the last to the first, then the default. Both
// outputs may be null, and on false neither is written. It needs finalize() to have run and stops
// the program otherwise.
bool Version_script_data::get_symbol_version(const char* symbol_name, std::string* version, bool* is_global) const {
  if (!finalized_) internal_unreachable();
  std::unique_ptr<char, decltype(&std::free)> cxx_cache(nullptr, &std::free);
  std::unique_ptr<char, decltype(&std::free)> java_cache(nullptr, &std::free);
  bool cxx_tried = false, java_tried = false;

  // The language constants also index exact_, so they must stay consecutive. Their order ranks the
  // tables: an exact C name is found before an exact C++ pattern for the same symbol.
  for (int language = LANGUAGE_C; language <= LANGUAGE_JAVA; ++language) {
    if (exact_[language] == nullptr) continue;
    const char* name = get_name_to_match(symbol_name, language, &cxx_cache, &java_cache, &cxx_tried, &java_tried);
    if (name == nullptr) continue;
    auto found = exact_[language]->find(std::string_view(name));
    if (found == exact_[language]->end()) continue;
    const Exact_entry& entry = found->second;
    if (entry.ambiguous_node != nullptr)
      report_warning(_("using '%s' as version for '%s' which is also named in version '%s' in "
                       "script"),
                     entry.node->tag.c_str(), name, entry.ambiguous_node->tag.c_str());
    if (version != nullptr) *version = entry.node->tag;
    if (is_global != nullptr) {
      *is_global = entry.is_global;
      // check_symbols_defined() later passes over marked patterns. Only a caller that asks for
      // is_global marks one. The flag is atomic because lookups may run on several threads at
      // once, and relaxed order is enough as it guards no other data.
      if (entry.is_global) entry.pattern->matched.store(true, std::memory_order_relaxed);
    }
    return true;
  }

  // Later versions win; within a version a global wildcard comes after its
  // local ones and so wins too. Backslash is an ordinary character here.
  for (auto it = wildcards_.rbegin(); it != wildcards_.rend(); ++it) {
    const char* name =
        get_name_to_match(symbol_name, it->pattern->language, &cxx_cache, &java_cache, &cxx_tried, &java_tried);
    if (name == nullptr) continue;
    // Neither FNM_PATHNAME nor FNM_PERIOD is given, so "*" also spans a slash and a leading dot.
    if (::fnmatch(it->pattern->text.c_str(), name, FNM_NOESCAPE) != 0) continue;
    if (version != nullptr) *version = it->node->tag;
    if (is_global != nullptr) *is_global = it->is_global;
    return true;
  }

  // A symbol that does not demangle skips the C++ and Java patterns but still ends up here.
  if (default_node_ != nullptr) {
    if (version != nullptr) *version = default_node_->tag;
    if (is_global != nullptr) *is_global = default_is_global_;
    return true;
  }
  return false;
}

std::vector<std::string> Version_script_data::version_names() const {
  std::vector<std::string> names;
  for (const auto& node : nodes_)
    if (!node->tag.empty()) names.push_back(node->tag);
  return names;
}

// The first node with the tag answers. An unknown version and one without dependencies both give
// an empty list, so a caller cannot tell them apart.
std::vector<std::string> Version_script_data::version_dependencies(const std::string& version) const {
  for (const auto& node : nodes_) {
    if (node->tag != version) continue;
    if (node->dependencies == nullptr) return {};
    return node->dependencies->names;
  }
  return {};
}

// Reports exact C names in global parts that no symbol answers to. It relies on the marks left by
// get_symbol_version(), so it belongs after the symbols have been added; an unmarked name gets one
// more search in the symbol table under the node's tag.
void Version_script_data::check_symbols_defined(const Global_symbol_table* symtab) const {
  for (const auto& node : nodes_) {
    if (node->global == nullptr) continue;
    for (const Version_pattern& pattern : node->global->patterns) {
      if (pattern.language != LANGUAGE_C || pattern.matched.load(std::memory_order_relaxed)) continue;
      std::string name = pattern.text;
      // A wildcard may match nothing without that being an error. An escaped name is compared in
      // its unescaped form, as in the exact table.
      if (!pattern.exact_match && unescape_until_wildcard(&name)) continue;
      if (find_symbol_by_name(symtab, name.c_str(), node->tag.c_str()) == nullptr)
        report_error(_("version script assignment of %s to symbol %s failed: symbol not defined"), node->tag.c_str(),
                     name.c_str());
    }
  }
}

// Patterns lie in one flat list, so the extern blocks are rebuilt from changes of language. For C,
// C++, C++, C a block opens before the second pattern and closes before the fourth; one still open
// at the end is closed after the loop.
void Version_script_data::print_pattern_list(FILE* stream, const Version_pattern_list* list) const {
  int current = LANGUAGE_C;
  for (const Version_pattern& pattern : list->patterns) {
    if (pattern.language != current) {
      if (current != LANGUAGE_C) std::fprintf(stream, "      }\n");
      switch (pattern.language) {
        case LANGUAGE_C:
          break;
        case LANGUAGE_CXX:
          std::fprintf(stream, "      extern \"C++\" {\n");
          break;
        case LANGUAGE_JAVA:
          std::fprintf(stream, "      extern \"Java\" {\n");
          break;
        default:
          internal_unreachable();
      }
      current = pattern.language;
    }
    std::fprintf(stream, "      %s", current != LANGUAGE_C ? "  " : "");
    if (pattern.exact_match)
      std::fprintf(stream, "\"%s\"\n", pattern.text.c_str());
    else
      std::fprintf(stream, "%s\n", pattern.text.c_str());
  }
  if (current != LANGUAGE_C) std::fprintf(stream, "      }\n");
}

void Version_script_data::print(FILE* stream) const {
  std::fprintf(stream, "VERSION {");
  for (const auto& node : nodes_) {
    if (node->tag.empty())
      std::fprintf(stream, "  {\n");
    else
      std::fprintf(stream, "  %s {\n", node->tag.c_str());
    if (node->global != nullptr) {
      std::fprintf(stream, "    global :\n");
      print_pattern_list(stream, node->global);
    }
    if (node->local != nullptr) {
      std::fprintf(stream, "    local :\n");
      print_pattern_list(stream, node->local);
    }
    std::fprintf(stream, "  }");
    if (node->dependencies != nullptr) {
      const auto& names = node->dependencies->names;
      // Every dependency but the last starts a line of its own.
      for (size_t i = 0; i < names.size(); ++i)
        std::fprintf(stream, "%s    %s", i + 1 < names.size() ? "\n" : "", names[i].c_str());
    }
    std::fprintf(stream, ";\n");
  }
  std::fprintf(stream, "}\n");
}

void finalize_version_script(Version_script_data* data) { data->finalize(); }

void clear_version_script(Version_script_data* data) { data->clear(); }

void check_version_symbols_defined(const Version_script_data* data, const Global_symbol_table* symtab) {
  data->check_symbols_defined(symtab);
}

void print_version_script(const Version_script_data* data, FILE* stream) {
  if (!data->empty()) data->print(stream);
}

// Grammar callbacks.

Version_pattern_list* script_version_pattern(Script_parse_context* context, Version_pattern_list* list,
                                             const char* text, size_t length, bool exact) {
  // A null list marks the first pattern of a group. The pattern takes the language on top of the
  // context's stack, which enter_language() sets.
  if (list == nullptr) list = context->version_script->new_pattern_list();
  list->patterns.emplace_back(std::string(text, length), context->language(), exact);
  return list;
}

// Each pattern carries its own language, so the contents of an extern block can join the outer
// list and still be matched as C++ or Java. The two lists must differ, as the loop appends to one
// while walking the other.
Version_pattern_list* script_join_patterns(Script_parse_context*, Version_pattern_list* outer,
                                           Version_pattern_list* inner) {
  for (const Version_pattern& pattern : inner->patterns) outer->patterns.push_back(pattern);
  inner->patterns.clear();
  return outer;
}

// Either list may be null when the script leaves that part out; add_patterns() and print() allow
// for it.
Version_node* script_version_node(Script_parse_context* context, Version_pattern_list* global,
                                  Version_pattern_list* local) {
  Version_node* node = context->version_script->new_node();
  node->global = global;
  node->local = local;
  return node;
}

Version_dependency_list* script_version_dependency(Script_parse_context* context, Version_dependency_list* list,
                                                   const char* name, size_t length) {
  if (list == nullptr) list = context->version_script->new_dependency_list();
  list->names.emplace_back(name, length);
  return list;
}

void script_register_vers_node(Script_parse_context*, const char* tag, size_t tag_length, Version_node* node,
                               Version_dependency_list* dependencies) {
  if (node == nullptr) internal_unreachable();
  node->dependencies = dependencies;
  // Without a tag the node keeps an empty one, and a lookup that hits it answers with an empty
  // version name.
  if (tag != nullptr) node->tag.assign(tag, tag_length);
}

void enter_language(Script_parse_context* context, const char* name, size_t length) {
  std::string language(name, length);
  if (language.empty() || language == "C") {
    context->push_language(LANGUAGE_C);
  } else if (language == "C++") {
    context->push_language(LANGUAGE_CXX);
  } else if (language == "Java") {
    context->push_language(LANGUAGE_JAVA);
  } else {
    std::string message = "unrecognized version script language '" + language + "'";
    report_script_error(context, message.c_str());
    // An unknown language is reported, yet something is still pushed, so that the pop_language()
    // at the end of the block takes off this entry and not the one around it.
    context->push_language(LANGUAGE_C);
  }
}

void pop_language(Script_parse_context* context) { context->pop_language(); }

}  // namespace quarry
