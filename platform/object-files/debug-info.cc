// Declarations from .debug_info for the object-file library: one walk over
// the debugging entries of every unit (DWARF 2 to 5) that records, for each
// named variable and function, the file and line it is declared at. The
// symbol lister's -l takes a defined symbol's line from here; the file
// numbers count into the unit's line program, read by line-numbers.cc.
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/object-files/object-file-internal.h"

namespace {

using zuk::Dwarf_reader;

enum : uint64_t {
  DW_TAG_subprogram = 0x2e, DW_TAG_variable = 0x34,
  DW_AT_name = 0x03, DW_AT_stmt_list = 0x10, DW_AT_declaration = 0x3c, DW_AT_decl_file = 0x3a,
  DW_AT_decl_line = 0x3b, DW_AT_linkage_name = 0x6e, DW_AT_MIPS_linkage_name = 0x2007,
  DW_AT_str_offsets_base = 0x72, DW_AT_comp_dir = 0x1b,
};

enum : uint64_t {
  DW_FORM_addr = 0x01, DW_FORM_block2 = 0x03, DW_FORM_block4 = 0x04, DW_FORM_data2 = 0x05,
  DW_FORM_data4 = 0x06, DW_FORM_data8 = 0x07, DW_FORM_string = 0x08, DW_FORM_block = 0x09,
  DW_FORM_block1 = 0x0a, DW_FORM_data1 = 0x0b, DW_FORM_flag = 0x0c, DW_FORM_sdata = 0x0d,
  DW_FORM_strp = 0x0e, DW_FORM_udata = 0x0f, DW_FORM_ref_addr = 0x10, DW_FORM_ref1 = 0x11,
  DW_FORM_ref2 = 0x12, DW_FORM_ref4 = 0x13, DW_FORM_ref8 = 0x14, DW_FORM_ref_udata = 0x15,
  DW_FORM_indirect = 0x16, DW_FORM_sec_offset = 0x17, DW_FORM_exprloc = 0x18, DW_FORM_flag_present = 0x19,
  DW_FORM_strx = 0x1a, DW_FORM_addrx = 0x1b, DW_FORM_ref_sup4 = 0x1c, DW_FORM_strp_sup = 0x1d,
  DW_FORM_data16 = 0x1e, DW_FORM_line_strp = 0x1f, DW_FORM_ref_sig8 = 0x20, DW_FORM_implicit_const = 0x21,
  DW_FORM_loclistx = 0x22, DW_FORM_rnglistx = 0x23, DW_FORM_ref_sup8 = 0x24, DW_FORM_strx1 = 0x25,
  DW_FORM_strx2 = 0x26, DW_FORM_strx3 = 0x27, DW_FORM_strx4 = 0x28, DW_FORM_addrx1 = 0x29,
  DW_FORM_addrx2 = 0x2a, DW_FORM_addrx3 = 0x2b, DW_FORM_addrx4 = 0x2c,
  DW_FORM_GNU_addr_index = 0x1f01, DW_FORM_GNU_str_index = 0x1f02, DW_FORM_GNU_ref_alt = 0x1f20,
  DW_FORM_GNU_strp_alt = 0x1f21,
};

struct Attribute_spec {
  uint64_t name, form;
  int64_t implicit;
};
struct Abbrev {
  uint64_t tag;
  bool children;
  std::vector<Attribute_spec> attributes;
};
using Abbrev_table = std::unordered_map<uint64_t, Abbrev>;

bool read_abbrevs(const std::vector<unsigned char>& section, uint64_t offset, bool big, Abbrev_table* table) {
  Dwarf_reader r{section.data(), section.size(), offset, big};
  for (;;) {
    uint64_t code = r.uleb();
    if (r.failed) return false;
    if (code == 0) return true;
    Abbrev a;
    a.tag = r.uleb();
    a.children = r.fixed(1) != 0;
    for (;;) {
      uint64_t name = r.uleb(), form = r.uleb();
      int64_t implicit = form == DW_FORM_implicit_const ? r.sleb() : 0;
      if (r.failed) return false;
      if (name == 0 && form == 0) break;
      a.attributes.push_back({name, form, implicit});
    }
    table->emplace(code, std::move(a));
  }
}

struct Unit {
  unsigned version = 0, address_size = 0;
  bool offset64 = false;
};

// One attribute value: a number, or a string, or a string-offsets index to
// be looked up once the unit's base is known.
struct Value {
  uint64_t number = 0;
  const char* text = nullptr;
  bool string_index = false;
};

struct Strings {
  std::vector<unsigned char> str, line_str, str_offsets;
};

// Reads one value of FORM; false when the form is unknown or the bytes run
// out, which ends the unit.
bool read_value(Dwarf_reader& r, uint64_t form, int64_t implicit, const Unit& u, const Strings& s, Value* v,
                int depth = 0) {
  unsigned offset_size = u.offset64 ? 8 : 4;
  auto skip = [&](uint64_t n) {
    if (!r.has(n)) return false;
    r.at += n;
    return true;
  };
  auto from_table = [&](const std::vector<unsigned char>& table, uint64_t offset) {
    v->text = zuk::table_string(table.data(), table.size(), offset);
  };
  switch (form) {
    case DW_FORM_addr: v->number = r.fixed(u.address_size); break;
    case DW_FORM_data1: case DW_FORM_ref1: case DW_FORM_flag: case DW_FORM_addrx1: v->number = r.fixed(1); break;
    case DW_FORM_data2: case DW_FORM_ref2: case DW_FORM_addrx2: v->number = r.fixed(2); break;
    case DW_FORM_addrx3: v->number = r.fixed(3); break;
    case DW_FORM_data4: case DW_FORM_ref4: case DW_FORM_ref_sup4: case DW_FORM_addrx4: v->number = r.fixed(4); break;
    case DW_FORM_data8: case DW_FORM_ref8: case DW_FORM_ref_sig8: case DW_FORM_ref_sup8: v->number = r.fixed(8); break;
    case DW_FORM_data16: return skip(16);
    case DW_FORM_sdata: v->number = uint64_t(r.sleb()); break;
    case DW_FORM_udata: case DW_FORM_ref_udata: case DW_FORM_addrx: case DW_FORM_loclistx:
    case DW_FORM_rnglistx: case DW_FORM_GNU_addr_index: v->number = r.uleb(); break;
    case DW_FORM_string: v->text = r.string(); break;
    case DW_FORM_strp: from_table(s.str, r.fixed(offset_size)); break;
    case DW_FORM_line_strp: from_table(s.line_str, r.fixed(offset_size)); break;
    case DW_FORM_strp_sup: case DW_FORM_GNU_strp_alt: case DW_FORM_GNU_ref_alt: case DW_FORM_sec_offset:
      v->number = r.fixed(offset_size);
      break;
    case DW_FORM_ref_addr: v->number = r.fixed(u.version <= 2 ? u.address_size : offset_size); break;
    case DW_FORM_strx: case DW_FORM_GNU_str_index: v->number = r.uleb(), v->string_index = true; break;
    case DW_FORM_strx1: v->number = r.fixed(1), v->string_index = true; break;
    case DW_FORM_strx2: v->number = r.fixed(2), v->string_index = true; break;
    case DW_FORM_strx3: v->number = r.fixed(3), v->string_index = true; break;
    case DW_FORM_strx4: v->number = r.fixed(4), v->string_index = true; break;
    case DW_FORM_flag_present: v->number = 1; break;
    case DW_FORM_implicit_const: v->number = uint64_t(implicit); break;
    case DW_FORM_block1: return skip(r.fixed(1)) && !r.failed;
    case DW_FORM_block2: return skip(r.fixed(2)) && !r.failed;
    case DW_FORM_block4: return skip(r.fixed(4)) && !r.failed;
    case DW_FORM_block: case DW_FORM_exprloc: return skip(r.uleb()) && !r.failed;
    case DW_FORM_indirect:
      // An indirect form names another indirect form only in a damaged unit.
      if (depth > 0) return false;
      return read_value(r, r.uleb(), 0, u, s, v, depth + 1);
    default: return false;
  }
  return !r.failed;
}

const char* indexed_string(const Strings& s, const Unit& u, uint64_t base, uint64_t index) {
  unsigned size = u.offset64 ? 8 : 4;
  if (index > (s.str_offsets.size() / size)) return nullptr;
  zuk::Byte_view v{s.str_offsets.data(), s.str_offsets.size(), false};
  uint64_t offset;
  if (!v.field(base + index * size, size, &offset)) return nullptr;
  return zuk::table_string(s.str.data(), s.str.size(), offset);
}

}  // namespace

namespace zuk {

bool load_declarations(Zuk_file* file) {
  Zuk_file_impl* impl = file->impl;
  if (impl->declarations_read) return !impl->declarations.empty();
  impl->declarations_read = true;
  std::vector<unsigned char> info, abbrev;
  Strings s;
  if (!relocated_section(file, ".debug_info", &info) || !relocated_section(file, ".debug_abbrev", &abbrev))
    return false;
  relocated_section(file, ".debug_str", &s.str);
  relocated_section(file, ".debug_line_str", &s.line_str);
  relocated_section(file, ".debug_str_offsets", &s.str_offsets);
  bool big = impl->view.big;
  std::set<uint32_t> patched;
  // Both byte orders: the string-offsets table is read in the file's order.
  Dwarf_reader r{info.data(), info.size(), 0, big};
  while (r.at < r.size && !r.failed) {
    Unit u;
    uint64_t length = r.fixed(4);
    if (length == 0xffffffff) {
      length = r.fixed(8);
      u.offset64 = true;
    }
    if (r.failed || !r.has(length) || length < 2) break;
    uint64_t end = r.at + length;
    Dwarf_reader d{info.data(), end, r.at, big};
    r.at = end;
    u.version = unsigned(d.fixed(2));
    if (u.version < 2 || u.version > 5) continue;
    uint64_t abbrev_offset;
    if (u.version >= 5) {
      unsigned type = unsigned(d.fixed(1));
      u.address_size = unsigned(d.fixed(1));
      abbrev_offset = d.fixed(u.offset64 ? 8 : 4);
      if (type == 4 || type == 5) d.fixed(8);
      if (type == 2 || type == 6) d.fixed(8), d.fixed(u.offset64 ? 8 : 4);
    } else {
      abbrev_offset = d.fixed(u.offset64 ? 8 : 4);
      u.address_size = unsigned(d.fixed(1));
    }
    if (d.failed || u.address_size == 0 || u.address_size > 8) continue;
    Abbrev_table abbrevs;
    if (!read_abbrevs(abbrev, abbrev_offset, big, &abbrevs)) continue;
    // The string-offsets base of DWARF 5 defaults to just past its header.
    uint64_t str_base = u.offset64 ? 16 : 8;
    std::pair<uint32_t, uint32_t> files{0, 0};
    bool first = true;
    Value comp_dir;
    zuk::Dwarf_reader& dr = d;
    while (dr.at < dr.size && !dr.failed) {
      uint64_t code = dr.uleb();
      if (code == 0) continue;
      auto found = abbrevs.find(code);
      if (found == abbrevs.end()) break;
      const Abbrev& a = found->second;
      Value name, linkage, decl_file, decl_line, declaration;
      bool ok = true;
      for (const Attribute_spec& spec : a.attributes) {
        Value v;
        if (!read_value(dr, spec.form, spec.implicit, u, s, &v)) {
          ok = false;
          break;
        }
        switch (spec.name) {
          case DW_AT_name: name = v; break;
          case DW_AT_linkage_name:
          case DW_AT_MIPS_linkage_name: linkage = v; break;
          case DW_AT_decl_file: decl_file = v; break;
          case DW_AT_decl_line: decl_line = v; break;
          case DW_AT_declaration: declaration = v; break;
          case DW_AT_comp_dir:
            if (first) comp_dir = v;
            break;
          case DW_AT_str_offsets_base:
            if (first) str_base = v.number;
            break;
          case DW_AT_stmt_list:
            if (first) {
              auto unit = impl->lines.unit_files.find(v.number);
              if (unit != impl->lines.unit_files.end()) files = unit->second;
            }
            break;
          default: break;
        }
      }
      if (!ok) break;
      if (first) {
        // Relative names of the unit's line program are relative to the
        // directory it was compiled in.
        const char* dir = comp_dir.string_index ? indexed_string(s, u, str_base, comp_dir.number) : comp_dir.text;
        if (dir && *dir && files.second && patched.insert(files.first).second)
          for (uint32_t i = files.first; i < files.first + files.second && i < impl->lines.files.size(); ++i) {
            std::string& path = impl->lines.files[i];
            if (!path.empty() && path[0] != '/') path = std::string(dir) + (dir[strlen(dir) - 1] == '/' ? "" : "/") + path;
          }
      }
      first = false;
      if ((a.tag != DW_TAG_variable && a.tag != DW_TAG_subprogram) || declaration.number || !decl_line.number)
        continue;
      const Value& chosen = linkage.text || linkage.string_index ? linkage : name;
      const char* text = chosen.string_index ? indexed_string(s, u, str_base, chosen.number) : chosen.text;
      if (!text || !*text || decl_file.number >= files.second) continue;
      impl->declarations.emplace(text, Declaration{files.first + uint32_t(decl_file.number),
                                                   unsigned(decl_line.number)});
    }
  }
  return !impl->declarations.empty();
}

}  // namespace zuk
