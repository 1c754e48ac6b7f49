// Source positions for the object-file library: the line-number programs of
// .debug_line (DWARF 2 to 5) run into one row table per file, the lookups
// by address that dissect -l and symlist -l make, and the function symbol
// that covers an address. In a relocatable object every address of a line
// program is a relocation against some section; the row keeps that
// section, so a lookup must name the section as well as the offset.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/object-files/object-file-internal.h"
#include "utility/dwarf-numbers.h"

namespace {

using Reader = zuk::Dwarf_reader;

struct Sections {
  std::vector<unsigned char> line, line_str, str;
  // Section (ELF index) that the relocation at each .debug_line offset
  // refers to; empty for linked files.
  std::map<uint64_t, int> targets;
};

// One attribute of a DWARF 5 directory or file entry; false when the form
// is not one a line-table header may use.
bool read_entry_value(Reader& r, unsigned form, bool offset64, const Sections& s, const char** text, uint64_t* number) {
  *text = nullptr;
  *number = 0;
  switch (form) {
    case DW_FORM_string:
      *text = r.string();
      return true;
    case DW_FORM_strp:
    case DW_FORM_line_strp: {
      uint64_t offset = r.fixed(offset64 ? 8 : 4);
      const std::vector<unsigned char>& table = form == DW_FORM_strp ? s.str : s.line_str;
      *text = zuk::table_string(table.data(), table.size(), offset);
      if (!*text) *text = "";
      return true;
    }
    case DW_FORM_udata:
      *number = r.uleb();
      return true;
    case DW_FORM_sdata:
      *number = uint64_t(r.sleb());
      return true;
    case DW_FORM_data1:
      *number = r.fixed(1);
      return true;
    case DW_FORM_data2:
      *number = r.fixed(2);
      return true;
    case DW_FORM_data4:
      *number = r.fixed(4);
      return true;
    case DW_FORM_data8:
      *number = r.fixed(8);
      return true;
    case DW_FORM_data16:
      if (!r.has(16)) return false;
      r.at += 16;
      return true;
    case DW_FORM_block:
    case DW_FORM_block1: {
      uint64_t n = form == DW_FORM_block ? r.uleb() : r.fixed(1);
      if (!r.has(n)) return false;
      r.at += n;
      return true;
    }
    default:
      return false;
  }
}

std::string join_path(const std::string& dir, const char* name) {
  if (name[0] == '/' || dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Reads the DWARF 5 directory or file table: entries described by a list of
// (content, form) pairs.
bool read_v5_table(Reader& r, bool offset64, const Sections& s, const std::vector<std::string>* dirs,
                   std::vector<std::string>* out) {
  unsigned format_count = unsigned(r.fixed(1));
  std::vector<std::pair<uint64_t, uint64_t>> format;
  for (unsigned i = 0; i < format_count && !r.failed; ++i) {
    uint64_t content = r.uleb();
    format.emplace_back(content, r.uleb());
  }
  uint64_t count = r.uleb();
  // Each entry takes at least one byte: a count above the bytes left is a
  // damaged header, not a reason to loop. Entries of an empty format take
  // none, so the same bound keeps their loop to the section's size.
  if (r.failed || count > r.size - r.at) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const char* path = "";
    uint64_t dir = 0;
    for (auto [content, form] : format) {
      const char* text;
      uint64_t number;
      if (!read_entry_value(r, unsigned(form), offset64, s, &text, &number) || r.failed) return false;
      if (content == DW_LNCT_path && text) path = text;
      if (content == DW_LNCT_directory_index) dir = number;
    }
    if (dirs)
      out->push_back(join_path(dir < dirs->size() ? (*dirs)[dir] : std::string(), path));
    else
      out->push_back(path);
  }
  return true;
}

// Runs one line-number program (the unit at R.at) into TABLE.
bool read_unit(Reader& r, const Sections& s, bool relocatable, zuk::Line_table* table) {
  uint64_t unit_start = r.at;
  uint64_t length = r.fixed(4);
  bool offset64 = false;
  if (length == 0xffffffff) {
    length = r.fixed(8);
    offset64 = true;
  }
  if (r.failed || !r.has(length)) return false;
  uint64_t unit_end = r.at + length;
  Reader u{r.data, unit_end, r.at, r.big};
  r.at = unit_end;
  unsigned version = unsigned(u.fixed(2));
  if (version < 2 || version > 5) return false;
  unsigned address_size = 0;
  if (version >= 5) {
    address_size = unsigned(u.fixed(1));
    u.fixed(1);  // segment selector size
  }
  uint64_t header_length = u.fixed(offset64 ? 8 : 4);
  if (u.failed || !u.has(header_length)) return false;
  uint64_t program_start = u.at + header_length;
  unsigned min_inst = unsigned(u.fixed(1));
  if (version >= 4) u.fixed(1);  // maximum operations per instruction
  u.fixed(1);                    // default is_stmt
  int line_base = int8_t(uint8_t(u.fixed(1)));
  unsigned line_range = unsigned(u.fixed(1));
  unsigned opcode_base = unsigned(u.fixed(1));
  if (u.failed || line_range == 0 || opcode_base == 0) return false;
  std::vector<unsigned> lengths(opcode_base, 0);
  for (unsigned i = 1; i < opcode_base; ++i) lengths[i] = unsigned(u.fixed(1));

  std::vector<std::string> files;  // by the numbers the program uses
  if (version >= 5) {
    std::vector<std::string> dirs;
    if (!read_v5_table(u, offset64, s, nullptr, &dirs) || !read_v5_table(u, offset64, s, &dirs, &files)) return false;
  } else {
    std::vector<std::string> dirs{std::string()};
    while (!u.failed && u.at < program_start) {
      const char* dir = u.string();
      if (!*dir) break;
      dirs.push_back(dir);
    }
    files.emplace_back();  // file numbers count from 1 before DWARF 5
    while (!u.failed && u.at < program_start) {
      const char* name = u.string();
      if (!*name) break;
      uint64_t dir = u.uleb();
      u.uleb();
      u.uleb();
      files.push_back(join_path(dir < dirs.size() ? dirs[dir] : std::string(), name));
    }
  }
  if (u.failed) return false;
  uint32_t file_base = uint32_t(table->files.size());
  uint32_t file_count = uint32_t(files.size());
  for (std::string& f : files) table->files.push_back(std::move(f));
  table->unit_files[unit_start] = {file_base, file_count};

  u.at = program_start;
  struct State {
    uint64_t address = 0;
    unsigned file = 1, line = 1, discriminator = 0;
    int section = -1;
  } st;
  auto emit = [&](bool end) {
    unsigned f = st.file < file_count ? file_base + st.file : ~0u;
    table->rows.push_back({st.address, st.section, f, st.line, st.discriminator, end});
    st.discriminator = 0;
  };
  while (u.at < unit_end && !u.failed) {
    unsigned op = unsigned(u.fixed(1));
    if (op >= opcode_base) {
      unsigned adjusted = op - opcode_base;
      st.address += uint64_t(adjusted / line_range) * min_inst;
      st.line += line_base + int(adjusted % line_range);
      emit(false);
      continue;
    }
    switch (op) {
      case 0: {
        uint64_t n = u.uleb();
        if (n == 0 || !u.has(n)) return false;
        uint64_t next = u.at + n;
        unsigned sub = unsigned(u.fixed(1));
        if (sub == 1) {
          emit(true);
          st = State{};
        } else if (sub == 2) {
          uint64_t where = u.at;
          unsigned width = unsigned(n - 1);
          if (address_size && width != address_size) return false;
          st.address = width <= 8 ? u.fixed(width) : 0;
          if (relocatable) {
            auto found = s.targets.find(where);
            st.section = found != s.targets.end() ? found->second : -1;
          }
        } else if (sub == 4) {
          st.discriminator = unsigned(u.uleb());
        }
        u.at = next;
        break;
      }
      case 1:
        emit(false);
        break;
      case 2:
        st.address += u.uleb() * min_inst;
        break;
      case 3:
        st.line += unsigned(u.sleb());
        break;
      case 4:
        st.file = unsigned(u.uleb());
        break;
      case 8:
        st.address += uint64_t((255 - opcode_base) / line_range) * min_inst;
        break;
      case 9:
        st.address += u.fixed(2);
        break;
      default:
        for (unsigned i = 0; i < lengths[op]; ++i) u.uleb();
        break;
    }
  }
  return true;
}

}  // namespace

namespace zuk {

bool relocated_section(Zuk_file* file, const char* name, std::vector<unsigned char>* out) {
  Zuk_section* section = zuk_get_section_by_name(file, name);
  if (!section || !(section->flags & ZUK_SEC_HAS_CONTENTS)) return false;
  unsigned char* bytes = zuk_simple_get_relocated_section_contents(file, section, nullptr, nullptr);
  if (!bytes) return false;
  out->assign(bytes, bytes + section->size);
  free(bytes);
  return true;
}

std::map<uint64_t, int> relocation_targets(Zuk_file* file, const char* name) {
  std::map<uint64_t, int> targets;
  Zuk_section* section = zuk_get_section_by_name(file, name);
  long bound = section ? zuk_get_reloc_upper_bound(file, section) : -1;
  if (bound <= 0) return targets;
  std::vector<Zuk_reloc*> relocs(size_t(bound) / sizeof(Zuk_reloc*));
  long n = zuk_canonicalize_reloc(file, section, relocs.data(), nullptr);
  for (long i = 0; i < n; ++i) {
    const Zuk_symbol* target = relocs[i]->symbol ? *relocs[i]->symbol : nullptr;
    if (target && target->section && target->section->owner == file)
      targets[relocs[i]->address] = int(target->section->elf_index);
  }
  return targets;
}

}  // namespace zuk

namespace {

// The function symbol of SECTION that covers OFFSET (section-relative): the
// one starting nearest below it whose size reaches it (a symbol without a
// size reaches any offset), the first in table order among equals.
const char* covering_function(Zuk_file* file, const Zuk_section* section, uint64_t offset) {
  if (!zuk::load_symbols(file, false)) return nullptr;
  Zuk_file_impl* impl = file->impl;
  auto& list = impl->functions;
  auto before = [](const Zuk_section* a, const Zuk_section* b) { return std::less<const Zuk_section*>()(a, b); };
  if (!impl->functions_sorted) {
    impl->functions_sorted = true;
    for (const Zuk_symbol& s : impl->symtab)
      if (s.flags & ZUK_SYM_FUNCTION) list.emplace_back(&s, 0);
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) {
      if (a.first->section != b.first->section) return before(a.first->section, b.first->section);
      return a.first->value < b.first->value;
    });
    for (size_t i = 0; i < list.size(); ++i) {
      const Zuk_symbol* s = list[i].first;
      uint64_t end = s->elf_size && s->value + s->elf_size > s->value ? s->value + s->elf_size : ~uint64_t(0);
      bool same = i > 0 && list[i - 1].first->section == s->section;
      list[i].second = same ? std::max(list[i - 1].second, end) : end;
    }
  }
  auto after = std::upper_bound(list.begin(), list.end(), std::make_pair(section, offset),
                                [&](const std::pair<const Zuk_section*, uint64_t>& key, const auto& entry) {
                                  if (key.first != entry.first->section) return before(key.first, entry.first->section);
                                  return key.second < entry.first->value;
                                });
  const Zuk_symbol* best = nullptr;
  for (auto it = after; it != list.begin();) {
    --it;
    const Zuk_symbol* s = it->first;
    if (s->section != section || (best && s->value != best->value) || (!best && it->second <= offset)) break;
    // Walking down, equal values come in reverse table order: the last
    // match is the first in the table.
    if (!s->elf_size || offset - s->value < s->elf_size) best = s;
  }
  return best ? best->name : nullptr;
}

void build_spans(zuk::Line_table* table) {
  const std::vector<zuk::Line_row>& rows = table->rows;
  table->spans.clear();
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    const zuk::Line_row& a = rows[i];
    const zuk::Line_row& b = rows[i + 1];
    if (a.end_sequence || b.address <= a.address) continue;
    table->spans.push_back({a.section, a.address, b.address, 0, uint32_t(i)});
  }
  std::sort(table->spans.begin(), table->spans.end(), [](const zuk::Line_span& x, const zuk::Line_span& y) {
    if (x.section != y.section) return x.section < y.section;
    if (x.start != y.start) return x.start < y.start;
    return x.row < y.row;
  });
  for (size_t i = 0; i < table->spans.size(); ++i) {
    zuk::Line_span& span = table->spans[i];
    bool same = i > 0 && table->spans[i - 1].section == span.section;
    span.max_end = same ? std::max(table->spans[i - 1].max_end, span.end) : span.end;
  }
}

// The row whose span holds ADDRESS in SECTION, the latest-starting one when
// spans overlap (the last in program order among equal starts), or null.
const zuk::Line_row* row_at(const zuk::Line_table& table, int section, uint64_t address) {
  const std::vector<zuk::Line_span>& spans = table.spans;
  auto after = std::upper_bound(spans.begin(), spans.end(), std::make_pair(section, address),
                                [](const std::pair<int, uint64_t>& key, const zuk::Line_span& s) {
                                  if (key.first != s.section) return key.first < s.section;
                                  return key.second < s.start;
                                });
  for (auto it = after; it != spans.begin();) {
    const zuk::Line_span& s = *--it;
    if (s.section != section || s.max_end <= address) break;
    if (address < s.end) return &table.rows[s.row];
  }
  return nullptr;
}

}  // namespace

namespace zuk {

bool load_line_table(Zuk_file* file) {
  Zuk_file_impl* impl = file->impl;
  if (impl->lines_read) return !impl->lines.rows.empty();
  impl->lines_read = true;
  if (!impl->elf) return false;
  Sections s;
  if (!zuk::relocated_section(file, ".debug_line", &s.line)) return false;
  zuk::relocated_section(file, ".debug_line_str", &s.line_str);
  zuk::relocated_section(file, ".debug_str", &s.str);
  bool relocatable = file->flags & ZUK_FILE_RELOCATABLE;
  if (relocatable) s.targets = relocation_targets(file, ".debug_line");
  Reader r{s.line.data(), s.line.size(), 0, impl->view.big};
  // A damaged unit ends the walk; the rows of the units before it stay.
  while (r.at < r.size && read_unit(r, s, relocatable, &impl->lines)) {
  }
  build_spans(&impl->lines);
  // The units' compilation directories complete relative file names.
  load_declarations(file);
  return !impl->lines.rows.empty();
}

}  // namespace zuk

bool zuk_find_nearest_line_discriminator(Zuk_file* file, Zuk_symbol** symbols, Zuk_section* section, zuk_vma offset,
                                         const char** file_name, const char** function, unsigned* line,
                                         unsigned* discriminator) {
  *file_name = nullptr;
  if (function) *function = nullptr;
  *line = 0;
  if (discriminator) *discriminator = 0;
  if (!section || section->owner != file || !zuk::load_line_table(file)) return false;
  Zuk_file_impl* impl = file->impl;
  bool relocatable = file->flags & ZUK_FILE_RELOCATABLE;
  int key = relocatable ? int(section->elf_index) : -1;
  uint64_t address = relocatable ? offset : section->vma + offset;
  // Each row covers the addresses up to the next row of its sequence.
  const zuk::Line_row* best = row_at(impl->lines, key, address);
  if (!best) return false;
  // The inlined calls that cover the address, innermost first, for the
  // inliner walk that may follow.
  impl->inline_chain.clear();
  impl->inline_next = 0;
  if (zuk::load_declarations(file))
    for (const zuk::Inlined_call& call : impl->inlined_calls)
      if (call.section == key && call.low <= address && address < call.high) impl->inline_chain.push_back(&call);
  std::stable_sort(impl->inline_chain.begin(), impl->inline_chain.end(),
                   [](const zuk::Inlined_call* a, const zuk::Inlined_call* b) { return a->depth > b->depth; });
  if (best->file < impl->lines.files.size()) *file_name = impl->lines.files[best->file].c_str();
  *line = best->line;
  if (discriminator) *discriminator = best->discriminator;
  impl->last_function.clear();
  if (const char* name = covering_function(file, section, offset)) impl->last_function = name;
  if (function) {
    // Inside inlined code the function is the one inlined there.
    if (!impl->inline_chain.empty() && impl->inline_chain.front()->name)
      *function = impl->inline_chain.front()->name;
    else if (!impl->last_function.empty())
      *function = impl->last_function.c_str();
  }
  return *file_name != nullptr;
}

bool zuk_find_nearest_line(Zuk_file* file, Zuk_symbol** symbols, Zuk_section* section, zuk_vma offset,
                           const char** file_name, const char** function, unsigned* line) {
  return zuk_find_nearest_line_discriminator(file, symbols, section, offset, file_name, function, line, nullptr);
}

bool zuk_find_line(Zuk_file* file, Zuk_symbol** symbols, const Zuk_symbol* symbol, const char** file_name,
                   unsigned* line) {
  *file_name = nullptr;
  *line = 0;
  if (!symbol || !symbol->section || symbol->section->owner != file || !symbol->name) return false;
  // The declaration's own line first, as the unit records it; a function
  // the units do not describe starts where its first row does.
  if (zuk::load_line_table(file) && zuk::load_declarations(file)) {
    auto found = file->impl->declarations.find(symbol->name);
    if (found != file->impl->declarations.end() && found->second.file < file->impl->lines.files.size()) {
      *file_name = file->impl->lines.files[found->second.file].c_str();
      *line = found->second.line;
      return true;
    }
  }
  if (!(symbol->flags & ZUK_SYM_FUNCTION)) return false;
  return zuk_find_nearest_line(file, symbols, symbol->section, symbol->value, file_name, nullptr, line);
}

bool zuk_find_inliner_info(Zuk_file* file, const char** file_name, const char** function, unsigned* line) {
  *file_name = nullptr;
  *function = nullptr;
  *line = 0;
  Zuk_file_impl* impl = file->impl;
  if (!impl || impl->inline_next >= impl->inline_chain.size()) return false;
  // Each step goes out one level: where the current function was inlined,
  // and the function it was inlined into.
  const zuk::Inlined_call* call = impl->inline_chain[impl->inline_next++];
  if (call->call_file < impl->lines.files.size()) *file_name = impl->lines.files[call->call_file].c_str();
  *line = call->call_line;
  if (impl->inline_next < impl->inline_chain.size())
    *function = impl->inline_chain[impl->inline_next]->name;
  else if (!impl->last_function.empty())
    *function = impl->last_function.c_str();
  return true;
}

void zuk_forget_line_caches(Zuk_file* file) {
  if (!file || !file->impl) return;
  file->impl->lines_read = false;
  file->impl->lines = {};
  file->impl->declarations_read = false;
  file->impl->declarations.clear();
  file->impl->inline_chain.clear();
  file->impl->inline_next = 0;
  file->impl->inlined_calls.clear();
}
