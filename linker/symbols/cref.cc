// The two reports of which inputs went into the link: the cross-reference
// table of --cref and the symbol-count file of --print-symbol-counts.
#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/archive.h"
#include "linker/input/object.h"
#include "linker/options/options.h"
#include "linker/symbols/symtab.h"

namespace quarry {

using namespace elf;

// The objects as they were added: those outside archives in order, and the
// members each archive contributed, archives ordered by name.
class Cref_input_lists {
 public:
  struct Archive_record {
    std::string file_name;
    size_t member_count;
    std::vector<Object*> members;
  };

  std::vector<Object*> objects;
  std::map<std::string, Archive_record> archives;
  std::vector<Object*>* current = &objects;
};

Cross_reference_recorder::Cross_reference_recorder() {}

Cross_reference_recorder::~Cross_reference_recorder() { delete lists_; }

void Cross_reference_recorder::add_cref_object(Object* object) {
  if (lists_ == nullptr) lists_ = new Cref_input_lists;
  lists_->current->push_back(object);
}

void Cross_reference_recorder::begin_cref_archive(Archive* archive) {
  begin_cref_archive(archive->name(), archive->filename(), archive->member_count());
}

void Cross_reference_recorder::begin_cref_archive(const std::string& name, const std::string& file_name,
                                                  size_t member_count) {
  if (lists_ == nullptr) lists_ = new Cref_input_lists;
  if (lists_->current != &lists_->objects) internal_unreachable();
  // A group rescan meets the archive again and goes on with its list.
  auto [it, inserted] = lists_->archives.try_emplace(name);
  if (inserted) {
    it->second.file_name = file_name;
    it->second.member_count = member_count;
  }
  lists_->current = &it->second.members;
}

void Cross_reference_recorder::add_archive_stop(Archive*) {
  if (lists_ == nullptr || lists_->current == &lists_->objects) internal_unreachable();
  lists_->current = &lists_->objects;
}

namespace {

void write_count_line(FILE* stream, Object* object) {
  size_t defined = 0, used = 0;
  object->do_get_global_symbol_counts(nullptr, &defined, &used);
  fprintf(stream, "symbols %s %zu %zu\n", object->name().c_str(), defined, used);
}

}  // namespace

void Cross_reference_recorder::write_symbol_counts(FILE* stream) const {
  if (lists_ == nullptr) return;
  for (Object* object : lists_->objects) write_count_line(stream, object);
  for (const auto& [name, record] : lists_->archives) {
    fprintf(stream, "archive %s %zu %zu\n", record.file_name.c_str(), record.member_count, record.members.size());
    for (Object* member : record.members) write_count_line(stream, member);
  }
}

void Cross_reference_recorder::write_symbol_count_file() const {
  const General_options& options = link_params->options();
  if (!options.print_symbol_counts_given() || lists_ == nullptr) return;
  const char* file_name = options.print_symbol_counts();
  const bool to_stdout = strcmp(file_name, "-") == 0;
  FILE* stream = to_stdout ? stdout : fopen(file_name, "w");
  if (stream == nullptr) {
    report_error(_("cannot open symbol count file %s: %s"), file_name, strerror(errno));
    return;
  }
  write_symbol_counts(stream);
  // A full disk shows only here: a count file cut short is an error, not
  // a silent success.
  if (fflush(stream) != 0 || ferror(stream) != 0)
    report_error(_("cannot write symbol count file %s: %s"), file_name, strerror(errno));
  if (!to_stdout && fclose(stream) != 0)
    report_error(_("cannot close symbol count file %s: %s"), file_name, strerror(errno));
}

namespace {

// Names by strcmp; for one name the unversioned symbol first, versions by
// strcmp; a forwarder before the symbol it stands for. A function of its
// own, so that its check names it rather than operator().
bool cref_symbol_before(const Global_symbol* a, const Global_symbol* b) {
  if (a == b) return false;
  const int names = strcmp(a->name(), b->name());
  if (names != 0) return names < 0;
  if ((a->version() == nullptr) != (b->version() == nullptr)) return a->version() == nullptr;
  if (a->version() != nullptr) {
    const int versions = strcmp(a->version(), b->version());
    if (versions != 0) return versions < 0;
  }
  if (a->is_forwarder() == b->is_forwarder()) internal_unreachable();
  return a->is_forwarder();
}

struct Cref_symbol_order {
  bool operator()(const Global_symbol* a, const Global_symbol* b) const { return cref_symbol_before(a, b); }
};

bool defined_here(const Global_symbol* symbol, const Object* object) {
  if (symbol->source() != source_object || symbol->object() != object) return false;
  bool is_ordinary;
  const unsigned int shndx = symbol->shndx(&is_ordinary);
  return is_ordinary ? shndx != SHN_UNDEF : !is_common_section_index(shndx);
}

}  // namespace

void Cross_reference_recorder::print_cross_reference_table(FILE* stream) const {
  fputs(_("\nCross Reference Table\n\n"), stream);
  const char* symbol_heading = _("Symbol");
  const int heading_width = 50 - static_cast<int>(strlen(symbol_heading));
  fprintf(stream, "%s%*c%s\n", symbol_heading, heading_width, ' ', _("File"));
  if (!link_params->options().cref() || lists_ == nullptr) return;

  std::map<const Global_symbol*, std::vector<Object*>, Cref_symbol_order> table;
  auto gather = [&table](Object* object) {
    const std::vector<Global_symbol*>* symbols = object->do_get_global_symbols();
    if (symbols == nullptr) return;
    for (const Global_symbol* symbol : *symbols) {
      if (symbol == nullptr) continue;
      std::vector<Object*>& objects = table[symbol];
      // The defining object is listed first, the others in input order.
      if (defined_here(symbol, object))
        objects.insert(objects.begin(), object);
      else
        objects.push_back(object);
    }
  };
  for (Object* object : lists_->objects) gather(object);
  for (const auto& [name, record] : lists_->archives)
    for (Object* member : record.members) gather(member);

  for (const auto& [symbol, objects] : table) {
    bool regular = false;
    for (const Object* object : objects) regular |= !object->is_dynamic();
    if (!regular) continue;
    std::string text = name_for_messages(symbol);
    if (symbol->version() != nullptr) {
      text += symbol->is_default_version() ? "@@" : "@";
      text += symbol->version();
    }
    fputs(text.c_str(), stream);
    int width = 50 - static_cast<int>(text.size());
    if (width < 1) width = 1;
    for (const Object* object : objects) {
      fprintf(stream, "%*c%s\n", width, ' ', object->name().c_str());
      width = 50;
    }
  }
}

}  // namespace quarry
