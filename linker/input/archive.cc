// Archives and library groups: the "ar" format (ordinary and thin, 32- and
// 64-bit symbol indexes, the extended-name table), the member test that
// pulls a member in while it defines a symbol still undefined, and the
// tasks that run the inclusion in command-line order.
#include "linker/input/archive.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/worker-team.h"
#include "linker/incremental/incremental.h"
#include "linker/input/file-read.h"
#include "linker/input/plugin.h"
#include "linker/input/relobj.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/script/script.h"
#include "linker/symbols/symtab.h"

namespace quarry {

namespace {

struct Library_statistics {
  uint32_t archive_libraries = 0;
  uint32_t total_archive_members = 0;
  uint32_t loaded_archive_members = 0;
  uint32_t lib_groups = 0;
  uint32_t total_lib_group_members = 0;
  uint32_t loaded_lib_group_members = 0;
} library_statistics;

// A decimal field of a member header: digits, then only spaces. Its width
// is at most 10 digits, so it cannot overflow 64 bits.
bool parse_decimal(const char* field, size_t width, uint64_t* value) {
  size_t end = width;
  while (end > 0 && field[end - 1] == ' ') --end;
  if (end == 0) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < end; ++i) {
    if (field[i] < '0' || field[i] > '9') return false;
    v = v * 10 + static_cast<uint64_t>(field[i] - '0');
  }
  *value = v;
  return true;
}

std::string directory_part(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

const std::string& Library_base::filename() const { return input_file_->filename(); }

uint32_t Library_base::incremental_serial() const {
  return input_file_ != nullptr ? input_file_->spec()->argument_number() : 0;
}

Member_answer Library_base::should_include_member(Global_symbol_table* symtab, Output_layout* layout, const char* name,
                                                  Global_symbol** symbol, std::string* why, std::string* scratch) {
  const char* version = nullptr;
  const char* at = strchr(name, '@');
  if (at != nullptr) {
    scratch->assign(name, at - name);
    if (at[1] == '@') {
      // NAME@@VERSION defines the default version, which also satisfies a
      // reference to the plain name.
      Global_symbol* s = find_symbol_by_name(symtab, scratch->c_str(), at + 2);
      if (s != nullptr && !s->is_defined() && s->binding() != elf::STB_WEAK) {
        *symbol = s;
        return MEMBER_INCLUDE;
      }
    } else {
      version = at + 1;
    }
    name = scratch->c_str();
  }
  Global_symbol* s = find_symbol_by_name(symtab, name, version);
  *symbol = s;
  return answer_for_symbol(layout, name, s, why);
}

Member_answer Library_base::answer_for_symbol(Output_layout* layout, const char* name, Global_symbol* s,
                                              std::string* why) {
  if (s != nullptr && s->is_defined()) return MEMBER_SKIP;
  // A script or --defsym assigns it: its definition comes from there, so
  // the reference is no reason to pull a member in.
  if (s != nullptr && layout != nullptr && layout->script_state() != nullptr &&
      layout->script_state()->is_script_assigned_symbol(name))
    return MEMBER_SKIP;
  if (s != nullptr && s->binding() != elf::STB_WEAK) {
    why->clear();
    return MEMBER_INCLUDE;
  }
  const General_options& options = link_params->options();
  // Most links name no symbol with either option: looking a name up would
  // first copy it into a string.
  if (!options.undefined().empty() && options.undefined().count(name) != 0) {
    *why = std::string("-u ") + name;
    return MEMBER_INCLUDE;
  }
  if (!options.export_dynamic_symbol().empty() && options.export_dynamic_symbol().count(name) != 0) {
    *why = std::string("--export-dynamic-symbol ") + name;
    return MEMBER_INCLUDE;
  }
  // A script or --defsym expression that uses the name needs its value,
  // which only a member can give.
  if (layout != nullptr && layout->script_state() != nullptr && !layout->script_state()->symbol_references().empty() &&
      layout->script_state()->symbol_references().count(name) != 0) {
    const char* text = _("script or expression reference to %s");
    int length = snprintf(nullptr, 0, text, name);
    why->assign(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) snprintf(why->data(), why->size() + 1, text, name);
    return MEMBER_INCLUDE;
  }
  if (options.relocatable()) return MEMBER_UNKNOWN;
  const char* entry = link_params->program_entry_symbol();
  if (entry != nullptr && strcmp(entry, name) == 0) {
    *why = std::string("entry symbol ") + name;
    return MEMBER_INCLUDE;
  }
  return MEMBER_UNKNOWN;
}

namespace {
// Frees what a member's symbol reading kept: its lasting views may only be
// let go while their file is locked, so an unlocked file is locked for it.
void free_symbol_data(Object* object, Symbol_read_data* data, const Task* task) {
  File_read& file = object->input_file()->file();
  bool locked_here = !file.is_locked();
  if (locked_here) file.lock(task);
  delete data;
  if (locked_here) file.unlock_file(task);
}
}  // namespace

namespace {
// A member slot's states.
constexpr int slot_free = 0, slot_taken = 1, slot_done = 2;
// A damaged index may name many places that are no member: after a few
// such, the rest is left to be read at its turn.
constexpr int most_deferred = 16;
}  // namespace

struct Archive::Member_slot {
  off_t offset = 0;
  std::atomic<int> state{slot_free};
  Preloaded read{nullptr, nullptr};
};

struct Archive::Members_ahead {
  explicit Members_ahead(size_t n) : slots(new Member_slot[n]), count(n) {}
  std::unique_ptr<Member_slot[]> slots;
  size_t count;
  unsigned threads = 1;
  // Members to a stripe of the readers' order.
  size_t stripe = 1;
  // Whether a reader is still to be run (the members are read by another
  // task, side by side with the walk).
  bool to_read = false;
  std::atomic<int> deferred{0};
};

Archive::Archive(const std::string& name, Input_file* input_file, bool is_thin, Search_path* search_path,
                 const Task* task)
    : Library_base(name, input_file, task), is_thin_(is_thin), search_path_(search_path) {}

Archive::~Archive() {
  finish_members_ahead();
  // Members read ahead and never included still hold lasting views of
  // their files, which may only be let go while the file is locked.
  auto let_go = [this](const Preloaded& preloaded) {
    File_read& file = preloaded.object->input_file()->file();
    bool locked_here = !file.is_locked();
    if (locked_here) file.lock(task());
    delete preloaded.data;
    delete preloaded.object;
    if (locked_here) file.unlock_file(task());
  };
  for (auto& [offset, preloaded] : preloaded_) let_go(preloaded);
  if (ahead_ != nullptr)
    for (size_t k = 0; k < ahead_->count; ++k)
      if (ahead_->slots[k].read.object != nullptr) let_go(ahead_->slots[k].read);
  nested_.clear();
  for (Input_file* file : member_files_) release_input_file(file);
}

Archive::Member_header Archive::interpret_header(const unsigned char* bytes, off_t offset) {
  const char* h = reinterpret_cast<const char*>(bytes);
  const char* file = filename().c_str();
  size_t at = static_cast<size_t>(offset);
  Member_header result;
  if (h[58] != '`' || h[59] != '\n') {
    report_error(_("%s: malformed archive header at %zu"), file, at);
    return result;
  }
  uint64_t size;
  if (!parse_decimal(h + 48, 10, &size)) {
    report_error(_("%s: malformed archive header size at %zu"), file, at);
    return result;
  }
  if (h[0] == '/' && h[1] == ' ') {
    result.name.clear();
  } else if (memcmp(h, "/SYM64/", 7) == 0 && h[7] == ' ') {
    result.name = "/SYM64/";
  } else if (h[0] == '/' && h[1] == '/' && h[2] == ' ') {
    result.name = "/";
  } else if (h[0] == '/' && h[1] >= '0' && h[1] <= '9') {
    // /N or, in thin archives, /N:M: a name at offset N of the table, and
    // the member's offset M inside a nested archive.
    uint64_t n = 0, m = 0;
    size_t i = 1;
    bool ok = true;
    while (i < 16 && h[i] >= '0' && h[i] <= '9') n = n * 10 + (h[i++] - '0');
    if (i < 16 && h[i] == ':') {
      ++i;
      if (i >= 16 || h[i] < '0' || h[i] > '9') ok = false;
      while (i < 16 && h[i] >= '0' && h[i] <= '9') m = m * 10 + (h[i++] - '0');
    }
    if (!ok || i >= 16 || h[i] != ' ' || n >= extended_names_.size()) {
      report_error(_("%s: bad extended name index at %zu"), file, at);
      return result;
    }
    size_t newline = extended_names_.find('\n', n);
    if (newline == std::string::npos || newline == n || extended_names_[newline - 1] != '/') {
      report_error(_("%s: bad extended name entry at header %zu"), file, at);
      return result;
    }
    result.name = extended_names_.substr(n, newline - 1 - n);
    result.nested_offset = static_cast<off_t>(m);
  } else {
    // A name that starts with '/' is one of the special members or an
    // index into the name table; "/abc" or "/-1" is neither, and read as a
    // name of no characters it would pass for the symbol table.
    const void* slash = memchr(h, '/', 16);
    if (slash == nullptr || slash == h) {
      report_error(_("%s: malformed archive header name at %zu"), file, at);
      return result;
    }
    result.name.assign(h, static_cast<const char*>(slash) - h);
  }
  result.size = static_cast<off_t>(size);
  return result;
}

Archive::Member_header Archive::read_header(off_t offset, bool cache) {
  File_read& file = input_file()->file();
  if (offset < 0 || offset > file.filesize() || file.filesize() - offset < header_size) {
    report_error(_("%s: short archive header at %zu"), filename().c_str(), static_cast<size_t>(offset));
    return Member_header();
  }
  return interpret_header(file.map_range(0, offset, header_size, true, cache), offset);
}

void Archive::read_index(off_t offset, off_t size, bool sym64) {
  File_read& file = input_file()->file();
  // The names are looked up where they lie: the view stays mapped, pinned,
  // as long as the archive's file, which outlives the archive.
  std::unique_ptr<File_view> view(file.map_lasting_range(0, offset, size, true, false));
  view->pin();
  const unsigned char* p = view->data();
  const unsigned int word = sym64 ? 8 : 4;
  if (static_cast<uint64_t>(size) < word) {
    report_error(_("%s: bad archive symbol table names"), filename().c_str());
    return;
  }
  uint64_t count = sym64 ? elf::read_value<true, uint64_t>(p) : elf::read_value<true, uint32_t>(p);
  // The count is the file's word: the offsets it announces must fit in the
  // index member before the index is sized to it.
  uint64_t room = (static_cast<uint64_t>(size) - word) / word;
  if (count > room) {
    report_error(_("%s: bad archive symbol table names"), filename().c_str());
    return;
  }
  const char* names = reinterpret_cast<const char*>(p + word + count * word);
  uint64_t names_size = static_cast<uint64_t>(size) - word - count * word;
  symbols_.reset(count);
  uint64_t name_offset = 0;
  off_t previous = -1;
  // Runs of entries of one member.
  size_t runs = 0;
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char* q = p + word + i * word;
    off_t member = static_cast<off_t>(sym64 ? elf::read_value<true, uint64_t>(q) : elf::read_value<true, uint32_t>(q));
    const void* nul = name_offset < names_size ? memchr(names + name_offset, '\0', names_size - name_offset) : nullptr;
    if (nul == nullptr) {
      report_error(_("%s: bad archive symbol table names"), filename().c_str());
      symbols_.clear();
      return;
    }
    const char* name = names + name_offset;
    size_t length = static_cast<const char*>(nul) - name;
    bool versioned = memchr(name, '@', length) != nullptr;
    if (i == 0 || member != previous) ++runs;
    if (member != previous) ++member_count_;
    symbols_[i] = {name_offset,
                   member,
                   length,
                   versioned ? 0 : Strtab_pool<char>::string_hash(name, length),
                   static_cast<uint32_t>(runs - 1),
                   versioned};
    previous = member;
    name_offset = static_cast<const char*>(nul) - names + 1;
  }
  // An index lists the members' symbols in file order as a rule; one that
  // does not names a member in runs apart, which must share a number.
  size_t members = runs;
  auto by_offset = [](const Index_entry& a, const Index_entry& b) { return a.member_offset < b.member_offset; };
  if (!std::is_sorted(symbols_.begin(), symbols_.end(), by_offset)) {
    std::vector<off_t> offsets;
    offsets.reserve(count);
    for (const Index_entry& entry : symbols_) offsets.push_back(entry.member_offset);
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    for (Index_entry& entry : symbols_)
      entry.member_number = static_cast<uint32_t>(
          std::lower_bound(offsets.begin(), offsets.end(), entry.member_offset) - offsets.begin());
    members = offsets.size();
  }
  if (members > UINT32_MAX) {
    report_error(_("%s: bad archive symbol table names"), filename().c_str());
    symbols_.clear();
    return;
  }
  included_.assign(members, 0);
  symbol_names_ = names;
  settled_.assign(count, false);
}

void Archive::setup(bool read_members_ahead) {
  File_read& file = input_file()->file();
  off_t file_size = file.filesize();
  if (file_size == sarmag) return;
  Member_header header = read_header(sarmag, false);
  off_t next = sarmag;
  if (header.size >= 0 && (header.name.empty() || header.name == "/SYM64/")) {
    off_t data = sarmag + header_size;
    if (header.size > file_size - data) {
      report_error(_("%s: bad archive symbol table names"), filename().c_str());
      return;
    }
    read_index(data, header.size, header.name == "/SYM64/");
    next = data + header.size + (header.size & 1);
  } else if (header.size < 0) {
    return;
  } else if (!input_file()->argument_options().whole_archive) {
    report_error(_("%s: no archive symbol table (run ranlib)"), filename().c_str());
  }
  first_member_offset_ = next;
  if (next <= file_size - header_size) {
    Member_header names = read_header(next, false);
    if (names.size >= 0 && names.name == "/") {
      off_t data = next + header_size;
      if (names.size > file_size - data) {
        report_error(_("%s: short archive header at %zu"), filename().c_str(), static_cast<size_t>(next));
        return;
      }
      const char* text = reinterpret_cast<const char*>(file.map_range(0, data, names.size, false, true));
      extended_names_.assign(text, names.size);
    }
  }
  const General_options& options = link_params->options();
  if (!options.threads() || options.plugin_set() != nullptr) return;
  // With threads, the members get files of their own over the archive's
  // mapping, so that they are read, scanned and relocated side by side:
  // one file's views are not shared between threads, and a lock on the
  // archive's one file would let one member at a time through. The mapping
  // stays until the archive's file goes; with it, the archive's file only
  // reads (headers), which threads may share.
  if (!is_thin_ && options.map_whole_files()) {
    std::unique_ptr<File_view> whole(file.map_lasting_range(0, 0, file_size, false, true));
    whole->pin();
    members_base_ = whole->data();
  }
  // Members read before any input chose the target could choose it out of
  // command-line order: they wait for the archive's turn.
  if (options.preread_archive_symbols() && link_params->target_valid()) {
    read_all_symbols();
  } else if (read_members_ahead && !is_thin_ && !input_file()->argument_options().whole_archive &&
             link_params->target_valid()) {
    plan_members_ahead();
    // Members that share the archive's file are read here, under its lock.
    if (members_base_ == nullptr) Archive::read_members_ahead(ahead_, this, task());
  }
}

Input_file* Archive::make_member_file(const Task* task) {
  auto* member_file = new Input_file(task, input_file(), members_base_);
  Hold_lock hold(member_files_lock_);
  member_files_.push_back(member_file);
  return member_file;
}

std::vector<std::pair<off_t, std::string>> Archive::members() {
  std::vector<std::pair<off_t, std::string>> result;
  File_read& file = input_file()->file();
  off_t file_size = file.filesize();
  off_t offset = sarmag;
  while (offset <= file_size - header_size) {
    unsigned char bytes[header_size];
    file.read_into(offset, header_size, bytes);
    Member_header header = interpret_header(bytes, offset);
    if (header.size < 0) return result;
    bool special = header.name.empty() || header.name == "/" || header.name == "/SYM64/";
    // The symbol tables come before every member; one after a member is a
    // damaged member header, not a table to skip with the member's bytes.
    if (special && header.name != "/" && !result.empty()) {
      report_error(_("%s: malformed archive header name at %zu"), filename().c_str(), static_cast<size_t>(offset));
      return result;
    }
    if (!special) result.emplace_back(offset, header.name);
    // Thin archives hold only the headers of ordinary members.
    off_t advance = header_size + ((special || !is_thin_) ? header.size : 0);
    if (advance > file_size - offset) {
      report_error(_("%s: member at %zu is larger than the archive"), filename().c_str(), static_cast<size_t>(offset));
      return result;
    }
    offset += advance + (offset + advance) % 2;
  }
  if (offset < file_size)
    report_error(_("%s: short archive header at %zu"), filename().c_str(), static_cast<size_t>(offset));
  return result;
}

bool Archive::get_file_and_offset(off_t offset, Input_file** input_file, off_t* data_offset, off_t* size,
                                  std::string* member_name, const Task* task) {
  Member_header header = read_header(offset, false);
  if (header.size < 0) return false;
  // The index names members, never the tables before them.
  if (header.name.empty() || header.name == "/" || header.name == "/SYM64/") {
    report_error(_("%s: malformed archive header name at %zu"), filename().c_str(), static_cast<size_t>(offset));
    return false;
  }
  *member_name = header.name;
  if (!is_thin_) {
    *input_file = this->input_file();
    *data_offset = offset + header_size;
    *size = header.size;
    // The size is the file's word: the member must end inside the archive.
    if (header.size > this->input_file()->file().filesize() - *data_offset) {
      report_error(_("%s: member at %zu is larger than the archive"), filename().c_str(), static_cast<size_t>(offset));
      return false;
    }
    if (members_base_ != nullptr) *input_file = make_member_file(task);
    return true;
  }
  std::string path = header.name;
  if (path.empty() || path[0] != '/') path = directory_part(filename()) + path;
  const General_options& options = link_params->options();
  int directory_index = 0;
  if (header.nested_offset > 0) {
    auto it = nested_.find(path);
    if (it == nested_.end()) {
      auto* nested_file = new Input_file(
          std::make_unique<Input_file_spec>(path, Input_file_spec::plain_file, "", false, Position_options(options)));
      member_files_.push_back(nested_file);
      if (!nested_file->open(options, search_path_, &directory_index, task)) return false;
      auto nested = std::make_unique<Archive>(path, nested_file, false, search_path_, task);
      nested->setup();
      it = nested_.emplace(path, std::move(nested)).first;
    }
    std::string inner;
    return it->second->get_file_and_offset(header.nested_offset, input_file, data_offset, size, &inner, task);
  }
  auto* member_file = new Input_file(std::make_unique<Input_file_spec>(path, Input_file_spec::plain_file, "", false,
                                                                       this->input_file()->argument_options()));
  member_files_.push_back(member_file);
  if (!member_file->open(options, search_path_, &directory_index, task)) return false;
  *input_file = member_file;
  *data_offset = 0;
  *size = member_file->file().filesize();
  return true;
}

Object* Archive::get_elf_object_for_member(off_t offset, bool* unconfigured, Input_file** member_file,
                                           const Task* task) {
  Input_file* input_file;
  off_t data_offset, size;
  std::string member_name;
  if (!get_file_and_offset(offset, &input_file, &data_offset, &size, &member_name,
                           task != nullptr ? task : this->task()))
    return nullptr;
  if (member_file != nullptr && input_file != this->input_file()) *member_file = input_file;
  const unsigned char* header;
  int bytes;
  Plugin_host* plugins = link_params->options().plugin_set();
  // A member shorter than the probe window is probed only up to its end.
  if (probe_elf_magic(input_file, data_offset, &header, &bytes)) {
    if (bytes > size) bytes = static_cast<int>(size);
    Object* object =
        make_elf_object(filename() + "(" + member_name + ")", input_file, data_offset, header, bytes, unconfigured);
    if (object != nullptr) {
      if (plugins != nullptr) {
        if (Pluginobj* claimed = plugins->claim_file(input_file, data_offset, size, object)) {
          delete object;
          return claimed;
        }
      }
      object->set_no_export(link_params->options().is_excluded_library(filename()));
      return object;
    }
    return nullptr;
  }
  if (plugins != nullptr) {
    if (Pluginobj* claimed = plugins->claim_file(input_file, data_offset, size, nullptr)) return claimed;
  }
  report_error(_("%s: member at %zu is not an ELF object"), filename().c_str(), static_cast<size_t>(offset));
  return nullptr;
}

bool Archive::add_symbols(Global_symbol_table* symtab, Output_layout* layout, Object_registry* registry,
                          Map_file_writer* map_file) {
  ++library_statistics.archive_libraries;
  if (input_file()->argument_options().whole_archive) return include_all_members(symtab, layout, registry, map_file);
  library_statistics.total_archive_members += static_cast<uint32_t>(member_count_);
  registry->note_archive_begin(this);
  std::string scratch;
  std::string why;
  off_t last_decided = -1;
  bool added = true;
  // The index is walked in order while each lookup lands at a random place
  // of the name pool: the slots of names a few entries on are loaded early.
  constexpr size_t lookahead = 8;
  const Strtab_pool<char>* names = symtab->name_pool();
  while (!symbols_.empty() && added) {
    added = false;
    for (size_t i = 0; i < symbols_.size(); ++i) {
      if (i + lookahead < symbols_.size() && !symbols_[i + lookahead].versioned)
        names->prefetch_slot(symbols_[i + lookahead].name_hash);
      if (settled_[i]) continue;
      off_t member = symbols_[i].member_offset;
      if (member == last_decided) {
        settled_[i] = true;
        continue;
      }
      if (included_[symbols_[i].member_number] != 0) {
        settled_[i] = true;
        last_decided = member;
        continue;
      }
      Global_symbol* symbol = nullptr;
      const Index_entry& entry = symbols_[i];
      const char* name = symbol_names_ + entry.name_offset;
      Member_answer answer;
      if (entry.versioned) {
        answer = should_include_member(symtab, layout, name, &symbol, &why, &scratch);
      } else {
        symbol = symtab->find_unversioned_symbol(name, entry.name_length, entry.name_hash);
        answer = answer_for_symbol(layout, name, symbol, &why);
      }
      if (answer == MEMBER_UNKNOWN) continue;
      settled_[i] = true;
      if (answer == MEMBER_SKIP) continue;
      last_decided = member;
      included_[entry.member_number] = 1;
      if (!include_member(symtab, layout, registry, map_file, member, why.empty() ? symbol : nullptr,
                          why.empty() ? nullptr : why.c_str()))
        return false;
      added = true;
    }
  }
  registry->note_archive_end(this);
  return true;
}

bool Archive::include_member(Global_symbol_table* symtab, Output_layout* layout, Object_registry* registry,
                             Map_file_writer* map_file, off_t offset, Global_symbol* symbol, const char* why) {
  ++library_statistics.loaded_archive_members;
  Preloaded p = take_member_ahead(offset);
  auto pre = preloaded_.find(offset);
  if (p.object == nullptr && pre != preloaded_.end()) {
    p = pre->second;
    preloaded_.erase(pre);
  }
  if (p.object != nullptr) {
    if (map_file != nullptr) report_include_archive_member(map_file, p.object->name(), symbol, why);
    // A thin archive's member read ahead is a file of its own, released
    // after the reading; this task holds it while the member joins.
    File_read& file = p.object->input_file()->file();
    bool locked_here = !file.is_locked();
    if (locked_here) file.lock(task());
    if (registry->add_object(p.object)) {
      report_object(layout, p.object, incremental_serial(), this, nullptr);
      p.object->do_layout(symtab, layout, p.data);
      p.object->do_add_symbols(symtab, p.data, layout);
      release_decompressed_sections(p.object);
      included_any_ = true;
      delete p.data;
    } else {
      delete p.data;
      release_decompressed_sections(p.object);
      delete p.object;
    }
    if (locked_here) file.unlock_file(task());
    return true;
  }
  bool unconfigured = false;
  bool ask = !included_any_ && input_file()->is_searched_for();
  Input_file* member_file = nullptr;
  Object* object = get_elf_object_for_member(offset, ask ? &unconfigured : nullptr, &member_file);
  if (object == nullptr) {
    if (member_file != nullptr) member_file->file().unlock_file(task());
    return !unconfigured;
  }
  if (map_file != nullptr) report_include_archive_member(map_file, object->name(), symbol, why);
  if (Pluginobj* plugin = object->as_pluginobj()) {
    plugin->do_add_symbols(symtab, nullptr, layout);
    included_any_ = true;
    return true;
  }
  if (!registry->add_object(object)) {
    delete object;
    if (member_file != nullptr) member_file->file().unlock_file(task());
    return true;
  }
  {
    // What is left of the reading goes while the file is still locked.
    Symbol_read_data data;
    object->do_read_symbols(&data);
    report_object(layout, object, incremental_serial(), this, nullptr);
    object->do_layout(symtab, layout, &data);
    object->do_add_symbols(symtab, &data, layout);
  }
  release_decompressed_sections(object);
  included_any_ = true;
  // A member with a file of its own holds it only while it is read.
  if (object->input_file() != input_file()) {
    File_read& file = object->input_file()->file();
    file.unlock_file(task());
  }
  return true;
}

bool Archive::include_all_members(Global_symbol_table* symtab, Output_layout* layout, Object_registry* registry,
                                  Map_file_writer* map_file) {
  if (all_members_included_) return true;
  all_members_included_ = true;
  registry->note_archive_begin(this);
  std::vector<off_t> offsets;
  if (!preloaded_.empty()) {
    for (auto& [offset, p] : preloaded_) offsets.push_back(offset);
  } else {
    for (auto& [offset, name] : members()) offsets.push_back(offset);
  }
  for (off_t offset : offsets) {
    ++library_statistics.total_archive_members;
    if (!include_member(symtab, layout, registry, map_file, offset, nullptr, "--whole-archive")) return false;
  }
  registry->note_archive_end(this);
  return true;
}

void Archive::read_member_symbols(off_t offset) {
  Input_file* member_file = nullptr;
  Object* object = get_elf_object_for_member(offset, nullptr, &member_file);
  if (object == nullptr) {
    if (member_file != nullptr) member_file->file().unlock_file(task());
    return;
  }
  auto* data = new Symbol_read_data();
  object->do_read_symbols(data);
  // A thin archive's member file is let go until the member is included
  // (or dropped), which locks it again.
  if (object->input_file() != input_file()) object->input_file()->file().unlock_file(task());
  auto [it, inserted] = preloaded_.emplace(offset, Preloaded{object, data});
  if (!inserted) {
    free_symbol_data(it->second.object, it->second.data, task());
    delete it->second.object;
    it->second = {object, data};
  }
}

void Archive::plan_members_ahead() {
  // The members the index names, each once, in file order. An offset that
  // leaves no room for a header is left to the member test to report.
  const off_t last_header = input_file()->file().filesize() - header_size;
  std::vector<off_t> offsets;
  offsets.reserve(member_count_);
  // A member's symbols come one after another: each run is taken once.
  for (const Index_entry& entry : symbols_)
    if (entry.member_offset >= first_member_offset_ && entry.member_offset <= last_header &&
        (offsets.empty() || offsets.back() != entry.member_offset))
      offsets.push_back(entry.member_offset);
  // An index lists the members' symbols in file order as a rule.
  if (!std::is_sorted(offsets.begin(), offsets.end())) std::sort(offsets.begin(), offsets.end());
  offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
  ahead_ = std::make_shared<Members_ahead>(offsets.size());
  for (size_t k = 0; k < offsets.size(); ++k) ahead_->slots[k].offset = offsets[k];
  // Members with files of their own are read by a task of their own, on
  // the stage's threads but one: the walk runs beside the readers, and all
  // that follows waits for it, so it keeps a processor to itself. Members
  // that share the archive's file are read one after another.
  if (members_base_ != nullptr) {
    unsigned threads = link_params->options().thread_count_initial();
    if (threads == 0) threads = std::thread::hardware_concurrency();
    if (threads > 2) --threads;
    ahead_->threads = static_cast<unsigned>(std::min<size_t>(threads, offsets.size() / 4 + 1));
    ahead_->to_read = true;
    if (offsets.size() > 1) {
      // Stripes span a page table's reach of the mapping (2 MiB with 4 KiB
      // pages), at the members' mean size.
      const uint64_t reach = 2u << 20;
      uint64_t span = static_cast<uint64_t>(offsets.back() - offsets.front());
      uint64_t mean = std::max<uint64_t>(span / (offsets.size() - 1), 1);
      ahead_->stripe = static_cast<size_t>(std::min<uint64_t>((reach + mean - 1) / mean, offsets.size()));
    }
  }
}

size_t Archive::reading_order(size_t k, size_t count, size_t stripe, unsigned threads) {
  if (stripe <= 1 || threads <= 1) return k;
  size_t window = stripe * threads;
  size_t first = k - k % window;
  if (count - first < window) return k;
  size_t at = k - first;
  return first + (at % threads) * stripe + at / threads;
}

void Archive::read_members_ahead(const std::shared_ptr<Members_ahead>& ahead, Archive* archive, const Task* task) {
  ahead->to_read = false;
  Worker_team team(ahead->threads);
  team.for_each_index(ahead->count, [&](size_t k) {
    Member_slot& slot = ahead->slots[reading_order(k, ahead->count, ahead->stripe, ahead->threads)];
    int expected = slot_free;
    if (!slot.state.compare_exchange_strong(expected, slot_taken, std::memory_order_acquire)) return;
    // Taken, the slot keeps the archive from going until it is done.
    if (ahead->deferred.load(std::memory_order_relaxed) < most_deferred) archive->read_member_ahead(&slot, task);
    slot.state.store(slot_done, std::memory_order_release);
    slot.state.notify_all();
  });
}

void Archive::read_member_ahead(Member_slot* slot, const Task* task) {
  Input_file* member_file = nullptr;
  std::unique_ptr<Object> object;
  std::unique_ptr<Symbol_read_data> data;
  try {
    Diagnostic_deferral deferral;
    object.reset(get_elf_object_for_member(slot->offset, nullptr, &member_file, task));
    if (object != nullptr && object->as_pluginobj() == nullptr) {
      data = std::make_unique<Symbol_read_data>();
      object->do_read_symbols(data.get());
      slot->read = Preloaded{object.release(), data.release()};
    }
  } catch (const Diagnostic_deferred&) {
    // The member has something to report: it is read again, and reports
    // it, if and when it is pulled in. Its views are let go while its
    // file is still locked, as that needs.
    ahead_->deferred.fetch_add(1, std::memory_order_relaxed);
  }
  data.reset();
  object.reset();
  // The member's file is let go until the member is included (or
  // dropped), which locks it again.
  if (member_file != nullptr) member_file->file().unlock_file(task);
}

// Takes SLOT for the walk: true when no reader had taken it (it is then
// done, with nothing read); otherwise waits until its reader is done.
bool Archive::take_for_walk(Member_slot* slot) {
  int state = slot_free;
  if (slot->state.compare_exchange_strong(state, slot_done, std::memory_order_acquire)) return true;
  while (state == slot_taken) {
    slot->state.wait(slot_taken, std::memory_order_acquire);
    state = slot->state.load(std::memory_order_acquire);
  }
  return false;
}

Archive::Preloaded Archive::take_member_ahead(off_t offset) {
  if (ahead_ == nullptr) return Preloaded{nullptr, nullptr};
  Member_slot* begin = ahead_->slots.get();
  Member_slot* end = begin + ahead_->count;
  Member_slot* slot = std::lower_bound(begin, end, offset, [](const Member_slot& s, off_t o) { return s.offset < o; });
  if (slot == end || slot->offset != offset) return Preloaded{nullptr, nullptr};
  // A member no reader has reached is read at its turn, as it would be
  // without reading ahead.
  if (take_for_walk(slot)) return Preloaded{nullptr, nullptr};
  Preloaded p = slot->read;
  slot->read = Preloaded{nullptr, nullptr};
  return p;
}

void Archive::finish_members_ahead() {
  if (ahead_ == nullptr) return;
  for (size_t k = 0; k < ahead_->count; ++k) take_for_walk(&ahead_->slots[k]);
}

std::shared_ptr<Archive::Members_ahead> Archive::members_ahead() const {
  return ahead_ != nullptr && ahead_->to_read ? ahead_ : nullptr;
}

bool Archive::has_members_read_ahead() const {
  if (!preloaded_.empty()) return true;
  if (ahead_ != nullptr)
    for (size_t k = 0; k < ahead_->count; ++k)
      if (ahead_->slots[k].read.object != nullptr) return true;
  return false;
}

void Archive::read_all_symbols() {
  for (auto& [offset, name] : members()) read_member_symbols(offset);
}

bool Archive::defines_symbol(const char* name, const char* version) const {
  size_t length = strlen(name);
  for (size_t i = 0; i < symbols_.size(); ++i) {
    if (settled_[i]) continue;
    const char* entry = symbol_names_ + symbols_[i].name_offset;
    if (strncmp(entry, name, length) != 0) continue;
    const char* rest = entry + length;
    if (*rest == '\0') {
      if (version == nullptr) return true;
    } else if (rest[0] == '@' && rest[1] == '@') {
      if (version == nullptr || strcmp(rest + 2, version) == 0) return true;
    } else if (rest[0] == '@') {
      if (version != nullptr && strcmp(rest + 1, version) == 0) return true;
    }
  }
  return false;
}

void Archive::for_all_unused_symbols(Symbol_visitor_base* visitor) const {
  for (const Index_entry& entry : symbols_)
    if (included_[entry.member_number] == 0) visitor->visit(symbol_names_ + entry.name_offset);
}

void Archive::unlock_nested_archives(const Task* task) {
  for (auto& [path, nested] : nested_) nested->input_file()->file().unlock_file(task);
}

Add_archive_symbols::Add_archive_symbols(Global_symbol_table* symtab, Output_layout* layout, Object_registry* registry,
                                         Search_path* search_path, int directory_index, Map_file_writer* map_file,
                                         const Input_list_entry* argument, Archive* archive, Group_archive_list* group,
                                         Task_token* this_blocker, Task_token* next_blocker)
    : symtab_(symtab),
      layout_(layout),
      registry_(registry),
      search_path_(search_path),
      directory_index_(directory_index),
      map_file_(map_file),
      argument_(argument),
      archive_(archive),
      group_(group),
      this_blocker_(this_blocker),
      next_blocker_(next_blocker) {}

// The archive's file is this task's lock until the queue releases it,
// which happens before the task is deleted.
Add_archive_symbols::~Add_archive_symbols() {
  delete this_blocker_;
  release_input_file(release_after_run_);
}

Task_token* Add_archive_symbols::blocking_token() {
  if (this_blocker_ != nullptr && this_blocker_->is_blocked()) return this_blocker_;
  if (!archive_->input_file()->file().token()->is_writable()) return archive_->input_file()->file().token();
  return nullptr;
}

void Add_archive_symbols::fill_lock_set(Task_lock_set* lock_set) {
  lock_set->add(this, next_blocker_);
  lock_set->add(this, archive_->input_file()->file().token());
}

std::string Add_archive_symbols::task_name() const {
  return archive_ == nullptr ? "Add_archive_symbols" : "Add_archive_symbols " + archive_->filename();
}

namespace {

// Lets an archive go with the members read ahead that no symbol pulled in,
// off the ordered adding of symbols: their views are let go under the
// archive file's lock, which this task takes.
class Release_archive : public Task {
 public:
  explicit Release_archive(Archive* archive) : archive_(archive), input_file_(archive->input_file()) {}
  ~Release_archive() override { release_input_file(input_file_); }
  QUARRY_DECLARE_TASK_BODY;

 private:
  Archive* archive_;
  Input_file* input_file_;
};

Task_token* Release_archive::blocking_token() {
  Task_token* token = input_file_->file().token();
  return token->is_writable() ? nullptr : token;
}

void Release_archive::fill_lock_set(Task_lock_set* lock_set) { lock_set->add(this, input_file_->file().token()); }

std::string Release_archive::task_name() const { return "Release_archive " + input_file_->filename(); }

void Release_archive::run(Task_scheduler*) {
  archive_->set_task(this);
  delete archive_;
  archive_ = nullptr;
  input_file_->file().release();
}

}  // namespace

void Add_archive_symbols::run(Task_scheduler* workqueue) {
  archive_->set_task(this);
  File_read& file = archive_->input_file()->file();
  report_archive_begin(layout_, archive_, archive_->incremental_serial(), argument_->script_info());
  layout_->set_walking_archive(true);
  bool added = archive_->add_symbols(symtab_, layout_, registry_, map_file_);
  layout_->set_walking_archive(false);
  // A group's archives are searched again until the group is done.
  if (group_ == nullptr || !added) report_archive_end(layout_, archive_);
  archive_->finish_members_ahead();
  archive_->unlock_nested_archives(this);
  file.release();
  file.clear_views(1);
  // The members' adds to their output sections run while the walk goes on
  // with what follows; the next object laid out waits for them.
  layout_->start_deferred_input_sections();
  if (!added) {
    Read_symbols::warn_incompatible_library(argument_, archive_->input_file());
    Read_symbols::queue_next_directory_search(workqueue, registry_, symtab_, layout_, search_path_, directory_index_,
                                              map_file_, argument_, group_, next_blocker_);
    release_after_run_ = archive_->input_file();
    delete archive_;
    archive_ = nullptr;
    return;
  }
  if (group_ != nullptr) {
    group_->push_back(archive_);
    return;
  }
  // Once a plug-in has claimed a file, the archive may be needed again for
  // what the plug-in's replacement files leave undefined.
  Plugin_host* plugins = link_params->options().plugin_set();
  if (plugins != nullptr && plugins->keeps_libraries() && !archive_->input_file()->argument_options().whole_archive) {
    plugins->save_archive(archive_);
    archive_ = nullptr;
    return;
  }
  if (archive_->has_members_read_ahead()) {
    workqueue->enqueue_task_soon(new Release_archive(archive_));
    archive_ = nullptr;
    return;
  }
  release_after_run_ = archive_->input_file();
  delete archive_;
  archive_ = nullptr;
}

Lib_group::Lib_group(const Input_lib_spec* spec, const Task* task)
    : Library_base("/group/", nullptr, task), members_(spec->entries().size()) {}

Lib_group::~Lib_group() {
  // The members no symbol pulled in still hold lasting views of their
  // files, which may only be let go while the file is locked.
  for (Lib_group_member& member : members_) {
    if (member.object != nullptr && member.data != nullptr) {
      File_read& file = member.object->input_file()->file();
      file.lock(task());
      delete member.data;
      file.unlock_file(task());
    } else {
      delete member.data;
    }
    delete member.object;
  }
}

void Lib_group::for_all_unused_symbols(Symbol_visitor_base* visitor) const {
  for (const Lib_group_member& member : members_)
    if (member.object != nullptr && member.data != nullptr)
      member.object->do_for_all_global_symbols(member.data, visitor);
}

void Lib_group::add_symbols(Global_symbol_table* symtab, Output_layout* layout, Object_registry* registry) {
  ++library_statistics.lib_groups;
  library_statistics.total_lib_group_members += static_cast<uint32_t>(members_.size());
  auto drop = [this](size_t i) {
    members_[i] = members_.back();
    members_.pop_back();
  };
  bool added = true;
  while (added) {
    added = false;
    for (size_t i = 0; i < members_.size();) {
      Lib_group_member& member = members_[i];
      if (member.object == nullptr) {
        if (member.data != nullptr) internal_unreachable();
        drop(i);
        continue;
      }
      if (member.data == nullptr || member.data->symbols == nullptr) {
        File_read& file = member.object->input_file()->file();
        file.lock(task());
        delete member.data;
        member.data = nullptr;
        file.unlock_file(task());
        // The object never joins the link: it goes with its entry.
        delete member.object;
        member.object = nullptr;
        drop(i);
        continue;
      }
      std::string why;
      if (member.object->do_should_include_member(symtab, layout, member.data, &why) == MEMBER_INCLUDE) {
        include_member(symtab, layout, registry, &member);
        drop(i);
        added = true;
        continue;
      }
      ++i;
    }
  }
}

void Lib_group::include_member(Global_symbol_table* symtab, Output_layout* layout, Object_registry* registry,
                               Lib_group_member* member) {
  ++library_statistics.loaded_lib_group_members;
  if (member->object == nullptr) internal_unreachable();
  if (Pluginobj* plugin = member->object->as_pluginobj()) {
    plugin->do_add_symbols(symtab, nullptr, layout);
    member->object = nullptr;
    return;
  }
  if (member->data == nullptr) internal_unreachable();
  File_read& file = member->object->input_file()->file();
  file.lock(task());
  Object* object = member->object;
  member->object = nullptr;
  if (registry->add_object(object)) {
    // A library group's members take no argument serial of their own.
    report_object(layout, object, 0, this, nullptr);
    object->do_layout(symtab, layout, member->data);
    object->do_add_symbols(symtab, member->data, layout);
    release_decompressed_sections(object);
  } else {
    delete member->data;
    member->data = nullptr;
    file.unlock_file(task());
    delete object;
    return;
  }
  delete member->data;
  member->data = nullptr;
  file.unlock_file(task());
}

Add_lib_group_symbols::Add_lib_group_symbols(Global_symbol_table* symtab, Output_layout* layout,
                                             Object_registry* registry, Lib_group* lib, Task_token* next_blocker)
    : symtab_(symtab), layout_(layout), registry_(registry), lib_(lib), next_blocker_(next_blocker) {}

Add_lib_group_symbols::~Add_lib_group_symbols() {
  delete this_blocker_;
  delete readsyms_blocker_;
  delete lib_;
}

void Add_lib_group_symbols::set_blocker(Task_token* readsyms_blocker, Task_token* this_blocker) {
  if (readsyms_blocker_ != nullptr || this_blocker_ != nullptr) internal_unreachable();
  readsyms_blocker_ = readsyms_blocker;
  this_blocker_ = this_blocker;
}

Task_token* Add_lib_group_symbols::blocking_token() {
  if (readsyms_blocker_ != nullptr && readsyms_blocker_->is_blocked()) return readsyms_blocker_;
  if (this_blocker_ != nullptr && this_blocker_->is_blocked()) return this_blocker_;
  return nullptr;
}

void Add_lib_group_symbols::fill_lock_set(Task_lock_set* lock_set) { lock_set->add(this, next_blocker_); }

std::string Add_lib_group_symbols::task_name() const { return "Add_lib_group_symbols"; }

void Add_lib_group_symbols::run(Task_scheduler*) {
  lib_->set_task(this);
  report_archive_begin(layout_, lib_, 0, nullptr);
  lib_->add_symbols(symtab_, layout_, registry_);
  report_archive_end(layout_, lib_);
}

void count_lib_group() { ++library_statistics.lib_groups; }
void count_lib_group_members(size_t members, size_t loaded) {
  library_statistics.total_lib_group_members += static_cast<uint32_t>(members);
  library_statistics.loaded_lib_group_members += static_cast<uint32_t>(loaded);
}

void report_archive_statistics() {
  fprintf(stderr, _("%s: archive libraries: %u\n"), linker_program_name, library_statistics.archive_libraries);
  fprintf(stderr, _("%s: total archive members: %u\n"), linker_program_name, library_statistics.total_archive_members);
  fprintf(stderr, _("%s: loaded archive members: %u\n"), linker_program_name,
          library_statistics.loaded_archive_members);
}

void report_lib_group_statistics() {
  fprintf(stderr, _("%s: lib groups: %u\n"), linker_program_name, library_statistics.lib_groups);
  fprintf(stderr, _("%s: total lib groups members: %u\n"), linker_program_name,
          library_statistics.total_lib_group_members);
  fprintf(stderr, _("%s: loaded lib groups members: %u\n"), linker_program_name,
          library_statistics.loaded_lib_group_members);
}

}  // namespace quarry
