// Declarations from .debug_info for the object-file library: one walk over
// the debugging entries of every unit (DWARF 2 to 5) that records, for each
// named variable and function, the file and line it is declared at. The
// symbol lister's -l takes a defined symbol's line from here; the file
// numbers count into the unit's line program, read by line-numbers.cc.
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/object-files/object-file-internal.h"
#include "utility/dwarf-numbers.h"

namespace {

using zuk::Dwarf_reader;

// One name and form pair of an abbreviation. The implicit member carries a value only for
// DW_FORM_implicit_const, whose number is stored in .debug_abbrev instead of in the entry itself;
// for other forms it is 0.
struct Attribute_spec {
  uint64_t name, form;
  int64_t implicit;
};
// The shape shared by entries that use one code. An entry in .debug_info is just that code
// followed by bare values, so the order of the attributes here is the order in which the values
// have to be read.
struct Abbrev {
  uint64_t tag;
  bool children;
  std::vector<Attribute_spec> attributes;
};
using Abbrev_table = std::unordered_map<uint64_t, Abbrev>;

// Reads one abbreviation table from OFFSET up to the entry with code 0, and returns false when the
// bytes run out first. A code that is repeated keeps its first meaning, because emplace does not
// overwrite. After a failure the table may be partly filled; load_declarations then passes over
// the whole unit.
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
      // The constant is consumed before the end test, or the next pair would be read starting from
      // its bytes. The list ends only at a pair of two zeros.
      int64_t implicit = form == DW_FORM_implicit_const ? r.sleb() : 0;
      if (r.failed) return false;
      if (name == 0 && form == 0) break;
      a.attributes.push_back({name, form, implicit});
    }
    table->emplace(code, std::move(a));
  }
}

// What the width of a value depends on: address_size for addresses, offset64 for section offsets
// (8 bytes instead of 4), and version for DW_FORM_ref_addr and the format of range lists.
struct Unit {
  unsigned version = 0, address_size = 0;
  bool offset64 = false;
};

// One attribute value: a number, or a string, or a string-offsets index to
// be looked up once the unit's base is known.
struct Value {
  uint64_t at = 0;  // offset of the value in .debug_info
  // Remains 0 while no attribute has been stored, which is how load_declarations tells an absent
  // attribute from one whose number is 0.
  uint64_t form = 0;
  uint64_t number = 0;
  const char* text = nullptr;
  bool string_index = false;
};

// The sections that string forms point into. A Value's text may point straight into str or
// line_str, so these vectors must not change while values are in use.
struct Strings {
  std::vector<unsigned char> str, line_str, str_offsets;
};

// Reads one value of FORM; false when the form is unknown or the bytes run
// out, which ends the unit.
bool read_value(Dwarf_reader& r, uint64_t form, int64_t implicit, const Unit& u, const Strings& s, Value* v,
                int depth = 0) {
  unsigned offset_size = u.offset64 ? 8 : 4;
  // The length comes from the file, so it is tested against what is left before the position
  // moves.
  auto skip = [&](uint64_t n) {
    if (!r.has(n)) return false;
    r.at += n;
    return true;
  };
  // An offset outside the table, or a string with no terminator, leaves text null but does not
  // fail the read: the value's own bytes were consumed, so the unit can go on.
  auto from_table = [&](const std::vector<unsigned char>& table, uint64_t offset) {
    v->text = zuk::table_string(table.data(), table.size(), offset);
  };
  switch (form) {
    case DW_FORM_addr:
      v->number = r.fixed(u.address_size);
      break;
    case DW_FORM_data1:
    case DW_FORM_ref1:
    case DW_FORM_flag:
    case DW_FORM_addrx1:
      v->number = r.fixed(1);
      break;
    case DW_FORM_data2:
    case DW_FORM_ref2:
    case DW_FORM_addrx2:
      v->number = r.fixed(2);
      break;
    case DW_FORM_addrx3:
      v->number = r.fixed(3);
      break;
    case DW_FORM_data4:
    case DW_FORM_ref4:
    case DW_FORM_ref_sup4:
    case DW_FORM_addrx4:
      v->number = r.fixed(4);
      break;
    case DW_FORM_data8:
    case DW_FORM_ref8:
    case DW_FORM_ref_sig8:
    case DW_FORM_ref_sup8:
      v->number = r.fixed(8);
      break;
    case DW_FORM_data16:
      return skip(16);
    case DW_FORM_sdata:
      v->number = uint64_t(r.sleb());
      break;
    case DW_FORM_udata:
    case DW_FORM_ref_udata:
    case DW_FORM_addrx:
    case DW_FORM_loclistx:
    case DW_FORM_rnglistx:
    case DW_FORM_GNU_addr_index:
      v->number = r.uleb();
      break;
    case DW_FORM_string:
      v->text = r.string();
      break;
    case DW_FORM_strp:
      from_table(s.str, r.fixed(offset_size));
      break;
    case DW_FORM_line_strp:
      from_table(s.line_str, r.fixed(offset_size));
      break;
    case DW_FORM_strp_sup:
    case DW_FORM_GNU_strp_alt:
    case DW_FORM_GNU_ref_alt:
    case DW_FORM_sec_offset:
      v->number = r.fixed(offset_size);
      break;
    case DW_FORM_ref_addr:
      // Version 2 gives this reference the size of an address. With 8-byte addresses and 4-byte
      // offsets, a version 2 unit reads 8 bytes here and a version 4 unit reads 4.
      v->number = r.fixed(u.version <= 2 ? u.address_size : offset_size);
      break;
    case DW_FORM_strx:
    case DW_FORM_GNU_str_index:
      // Only the index is kept, because the attribute that sets the base may come later in the
      // same entry.
      v->number = r.uleb(), v->string_index = true;
      break;
    case DW_FORM_strx1:
      v->number = r.fixed(1), v->string_index = true;
      break;
    case DW_FORM_strx2:
      v->number = r.fixed(2), v->string_index = true;
      break;
    case DW_FORM_strx3:
      v->number = r.fixed(3), v->string_index = true;
      break;
    case DW_FORM_strx4:
      v->number = r.fixed(4), v->string_index = true;
      break;
    case DW_FORM_flag_present:
      // This form and the implicit constant take no bytes in the entry.
      v->number = 1;
      break;
    case DW_FORM_implicit_const:
      v->number = uint64_t(implicit);
      break;
    case DW_FORM_block1:
      // The contents are not decoded, but they must be stepped over for the next attribute to line
      // up: a length byte of 3 moves the reader 4 bytes in all.
      return skip(r.fixed(1)) && !r.failed;
    case DW_FORM_block2:
      return skip(r.fixed(2)) && !r.failed;
    case DW_FORM_block4:
      return skip(r.fixed(4)) && !r.failed;
    case DW_FORM_block:
    case DW_FORM_exprloc:
      return skip(r.uleb()) && !r.failed;
    case DW_FORM_indirect:
      // An indirect form names another indirect form only in a damaged unit.
      if (depth > 0) return false;
      return read_value(r, r.uleb(), 0, u, s, v, depth + 1);
    default:
      return false;
  }
  return !r.failed;
}

// Resolves a string index in two steps: the slot at base + index * size holds an offset, and that
// offset leads into .debug_str. The index is limited before the multiplication so that a huge one
// cannot wrap round to a valid slot. Null means that either step fell outside its section.
const char* indexed_string(const Strings& s, const Unit& u, uint64_t base, uint64_t index) {
  unsigned size = u.offset64 ? 8 : 4;
  if (index > (s.str_offsets.size() / size)) return nullptr;
  zuk::Byte_view v{s.str_offsets.data(), s.str_offsets.size(), false};
  uint64_t offset;
  if (!v.field(base + index * size, size, &offset)) return nullptr;
  return zuk::table_string(s.str.data(), s.str.size(), offset);
}

// An address as a unit gives it: for a relocatable object, with the section
// its relocation refers to (-1 when none does); else -1 and the address.
struct Address {
  int section = -1;
  uint64_t value = 0;
};
// Addresses from low up to but not including high, with the section numbered as in Address.
struct Range {
  int section;
  uint64_t low, high;
};

// What is needed to turn a unit's addresses and range lists into sections and values. It holds
// references only, and load_declarations builds one for each unit it walks, after the header has
// been read into u.
struct Unit_context {
  const Unit& u;
  const std::vector<unsigned char>& info;
  const std::vector<unsigned char>& addr;
  const std::vector<unsigned char>& rnglists;
  const std::vector<unsigned char>& ranges;
  const std::map<uint64_t, int>& info_targets;
  const std::map<uint64_t, int>& addr_targets;
  const std::map<uint64_t, int>& rnglists_targets;
  const std::map<uint64_t, int>& ranges_targets;
  bool relocatable;
  bool big;
  // Replaced by DW_AT_addr_base when the unit's first entry has one.
  uint64_t addr_base = 8;

  // Targets are keyed by the offset of the relocated field in its own section, so callers must
  // pass the position of the field and not the value read from it.
  int section_at(const std::map<uint64_t, int>& targets, uint64_t offset) const {
    if (!relocatable) return -1;
    auto found = targets.find(offset);
    return found != targets.end() ? found->second : -1;
  }
  // Entry INDEX of the unit's slice of .debug_addr.
  bool indexed(uint64_t index, Address* out) const {
    uint64_t where = addr_base + index * u.address_size;
    if (index > addr.size()) return false;
    zuk::Byte_view v{addr.data(), addr.size(), big};
    if (!v.field(where, u.address_size, &out->value)) return false;
    out->section = section_at(addr_targets, where);
    return true;
  }
  // A direct address finds its relocation through the place where it was stored in .debug_info;
  // other forms are taken as an index into .debug_addr, where the relocation belongs to the slot.
  bool address(const Value& v, Address* out) const {
    if (v.form == DW_FORM_addr) {
      out->value = v.number;
      out->section = section_at(info_targets, v.at);
      return true;
    }
    return indexed(v.number, out);
  }
};

// The ranges of DW_AT_ranges: a DWARF 5 range list (by index or offset into
// .debug_rnglists) or a DWARF 2-4 list in .debug_ranges. Every list is
// bounded by its section; a list that runs off it ends there.
void decode_ranges(const Unit_context& c, const Value& v, Address base, uint64_t rnglists_base,
                   std::vector<Range>* out) {
  unsigned width = c.u.address_size;
  if (c.u.version < 5) {
    Dwarf_reader r{c.ranges.data(), c.ranges.size(), v.number, c.big};
    // A width of 4 gives 0xffffffff. Width 8 is handled apart because shifting a 64-bit value by
    // 64 is undefined.
    uint64_t all_ones = width == 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * width)) - 1;
    while (r.has(2 * width)) {
      uint64_t at = r.at;
      uint64_t begin = r.fixed(width), end = r.fixed(width);
      // A pair of zeros ends the list only when its first field has no relocation. With one, it is
      // an empty range at the start of some section, and later pairs still count.
      if (begin == 0 && end == 0 && c.section_at(c.ranges_targets, at) < 0) break;
      // Not a range but a new base for the pairs that follow; the address is in the second field,
      // hence the lookup at + width.
      if (begin == all_ones) {
        base = {c.section_at(c.ranges_targets, at + width), end};
        continue;
      }
      int section = c.section_at(c.ranges_targets, at);
      if (section < 0) section = base.section;
      // A relocated pair already counts from its section, so the base is added only to plain ones:
      // with base 0x1000, the pair 0x10, 0x20 becomes 0x1010 to 0x1020.
      uint64_t offset = c.section_at(c.ranges_targets, at) >= 0 ? 0 : base.value;
      out->push_back({section, begin + offset, end + offset});
    }
    return;
  }
  uint64_t offset = v.number;
  if (v.form == DW_FORM_rnglistx) {
    unsigned size = c.u.offset64 ? 8 : 4;
    zuk::Byte_view t{c.rnglists.data(), c.rnglists.size(), c.big};
    uint64_t relative;
    // The index selects a slot in the offset table at rnglists_base, and the offset found there
    // counts from that same base. With base 12 and 4-byte slots, index 2 reads at 20; a value of
    // 0x30 there puts the list at 60.
    if (v.number > c.rnglists.size() || !t.field(rnglists_base + v.number * size, size, &relative)) return;
    offset = rnglists_base + relative;
  }
  Dwarf_reader r{c.rnglists.data(), c.rnglists.size(), offset, c.big};
  // Each entry takes a byte at least, so the walk ends with the section.
  while (!r.failed && r.at < r.size) {
    unsigned kind = unsigned(r.fixed(1));
    Address start;
    switch (kind) {
      case 0:
        return;
      case 1:
        // Changes the base for later entries and adds no range. An index that cannot be resolved
        // ends the list, with the ranges found so far kept.
        if (!c.indexed(r.uleb(), &base)) return;
        break;
      case 2: {
        Address end;
        if (!c.indexed(r.uleb(), &start) || !c.indexed(r.uleb(), &end)) return;
        out->push_back({start.section, start.value, end.value});
        break;
      }
      case 3: {
        if (!c.indexed(r.uleb(), &start)) return;
        uint64_t length = r.uleb();
        out->push_back({start.section, start.value, start.value + length});
        break;
      }
      case 4: {
        // The only kind that uses the current base; the others that add a range carry their own
        // start.
        uint64_t begin = r.uleb(), end = r.uleb();
        out->push_back({base.section, base.value + begin, base.value + end});
        break;
      }
      case 5:
        // The section is looked up before the read, since reading moves r.at past the field that
        // the relocation is recorded for.
        base.section = c.section_at(c.rnglists_targets, r.at);
        base.value = r.fixed(width);
        break;
      case 6: {
        int section = c.section_at(c.rnglists_targets, r.at);
        uint64_t begin = r.fixed(width), end = r.fixed(width);
        out->push_back({section, begin, end});
        break;
      }
      case 7: {
        int section = c.section_at(c.rnglists_targets, r.at);
        uint64_t begin = r.fixed(width), length = r.uleb();
        out->push_back({section, begin, begin + length});
        break;
      }
      default:
        return;
    }
  }
}

}  // namespace

namespace zuk {

// Walks the units once and fills impl->declarations and impl->inlined_calls; later calls only
// report whether either holds anything. impl->lines must be filled beforehand: without the unit's
// files, files.second is 0 and every declaration and inlined call of that unit is dropped.
bool load_declarations(Zuk_file* file) {
  Zuk_file_impl* impl = file->impl;
  if (impl->declarations_read) return !impl->declarations.empty() || !impl->inlined_calls.empty();
  // Set before any work, so a file without debugging sections is not tried again.
  impl->declarations_read = true;
  std::vector<unsigned char> info, abbrev;
  Strings s;
  if (!relocated_section(file, ".debug_info", &info) || !relocated_section(file, ".debug_abbrev", &abbrev))
    return false;
  // These sections are optional. A missing one makes the strings or ranges that need it
  // unresolvable, and the walk carries on.
  relocated_section(file, ".debug_str", &s.str);
  relocated_section(file, ".debug_line_str", &s.line_str);
  relocated_section(file, ".debug_str_offsets", &s.str_offsets);
  bool big = impl->view.big;
  // First file indexes whose paths have had the directory added. Units can share a line program,
  // and a second pass with a relative directory would add it twice.
  std::set<uint32_t> patched;
  std::vector<unsigned char> addr, rnglists, ranges;
  relocated_section(file, ".debug_addr", &addr);
  relocated_section(file, ".debug_rnglists", &rnglists);
  relocated_section(file, ".debug_ranges", &ranges);
  bool relocatable = file->flags & ZUK_FILE_RELOCATABLE;
  std::map<uint64_t, int> info_targets, addr_targets, rnglists_targets, ranges_targets;
  if (relocatable) {
    info_targets = relocation_targets(file, ".debug_info");
    addr_targets = relocation_targets(file, ".debug_addr");
    rnglists_targets = relocation_targets(file, ".debug_rnglists");
    ranges_targets = relocation_targets(file, ".debug_ranges");
  }
  std::map<uint64_t, std::string> subprogram_names;
  std::vector<uint64_t> origins;  // per inlined call, the DIE it inlines
  // Both byte orders: the string-offsets table is read in the file's order.
  Dwarf_reader r{info.data(), info.size(), 0, big};
  while (r.at < r.size && !r.failed) {
    Unit u;
    uint64_t unit_start = r.at;
    uint64_t length = r.fixed(4);
    // This value is an escape: the true length follows in 8 bytes, and section offsets in the unit
    // are 8 bytes wide too.
    if (length == 0xffffffff) {
      length = r.fixed(8);
      u.offset64 = true;
    }
    // With a bad length the next unit cannot be found, so the walk stops here. Problems found
    // later use continue, because r.at has by then been moved to the next unit.
    if (r.failed || !r.has(length) || length < 2) break;
    uint64_t end = r.at + length;
    // The reader's size is the end of this unit, so a damaged entry cannot run on into the next
    // one.
    Dwarf_reader d{info.data(), end, r.at, big};
    r.at = end;
    u.version = unsigned(d.fixed(2));
    if (u.version < 2 || u.version > 5) continue;
    uint64_t abbrev_offset;
    if (u.version >= 5) {
      unsigned type = unsigned(d.fixed(1));
      u.address_size = unsigned(d.fixed(1));
      abbrev_offset = d.fixed(u.offset64 ? 8 : 4);
      // These unit types have further header fields, which must be consumed for the first entry to
      // be read at the right place.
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
    Unit_context ctx{
        u,           info, addr, rnglists, ranges, info_targets, addr_targets, rnglists_targets, ranges_targets,
        relocatable, big};
    uint64_t rnglists_base = u.offset64 ? 20 : 12;
    Address unit_base;
    unsigned depth = 0;
    while (dr.at < dr.size && !dr.failed) {
      uint64_t die_offset = dr.at;
      uint64_t code = dr.uleb();
      // A zero code closes a list of children. Surplus ones at the top level are tolerated rather
      // than letting depth wrap below 0.
      if (code == 0) {
        if (depth) --depth;
        continue;
      }
      auto found = abbrevs.find(code);
      // Without its abbreviation the entry's length is unknown, so the rest of the unit is given
      // up.
      if (found == abbrevs.end()) break;
      const Abbrev& a = found->second;
      Value name, linkage, decl_file, decl_line, declaration, low_pc, high_pc, origin, call_file, call_line,
          ranges_value;
      bool ok = true;
      // Values are only collected in this loop. Strings and addresses are resolved after it, when
      // the bases have been seen whatever order the attributes come in.
      for (const Attribute_spec& spec : a.attributes) {
        Value v;
        v.at = dr.at;
        v.form = spec.form;
        if (!read_value(dr, spec.form, spec.implicit, u, s, &v)) {
          ok = false;
          break;
        }
        switch (spec.name) {
          case DW_AT_name:
            name = v;
            break;
          case DW_AT_linkage_name:
          case DW_AT_MIPS_linkage_name:
            linkage = v;
            break;
          case DW_AT_decl_file:
            decl_file = v;
            break;
          case DW_AT_decl_line:
            decl_line = v;
            break;
          case DW_AT_declaration:
            declaration = v;
            break;
          case DW_AT_low_pc:
            low_pc = v;
            break;
          case DW_AT_high_pc:
            high_pc = v;
            break;
          case DW_AT_abstract_origin:
            origin = v;
            break;
          case DW_AT_call_file:
            call_file = v;
            break;
          case DW_AT_call_line:
            call_line = v;
            break;
          case DW_AT_addr_base:
            if (first) ctx.addr_base = v.number;
            break;
          case DW_AT_rnglists_base:
            if (first) rnglists_base = v.number;
            break;
          case DW_AT_ranges:
            ranges_value = v;
            break;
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
          default:
            break;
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
            if (!path.empty() && path[0] != '/')
              path = std::string(dir) + (dir[strlen(dir) - 1] == '/' ? "" : "/") + path;
          }
      }
      bool first_die = first;
      first = false;
      unsigned this_depth = depth;
      if (a.children) ++depth;
      // Recorded by position even for pure declarations, so that an inlined call can find its name
      // through its origin.
      if (a.tag == DW_TAG_subprogram && (name.text || name.string_index)) {
        const char* text = name.string_index ? indexed_string(s, u, str_base, name.number) : name.text;
        if (text) subprogram_names[die_offset] = text;
      }
      if (first_die) {
        // The unit's base address, against which range offsets count.
        if (low_pc.form && !ctx.address(low_pc, &unit_base)) unit_base = {};
      }
      if (a.tag == DW_TAG_inlined_subroutine && call_file.number < files.second) {
        std::vector<Range> ranges;
        Address low;
        if (ranges_value.form) {
          decode_ranges(ctx, ranges_value, unit_base, rnglists_base, &ranges);
        } else if (low_pc.form && high_pc.form && ctx.address(low_pc, &low)) {
          // In address form high_pc is the end itself; in other forms it is a length. A low of
          // 0x400 with a constant 0x20 ends at 0x420.
          uint64_t high = high_pc.form == DW_FORM_addr ? high_pc.number : low.value + high_pc.number;
          ranges.push_back({low.section, low.value, high});
        }
        // References count from the unit's start, except the global form.
        uint64_t target = origin.form == DW_FORM_ref_addr ? origin.number : unit_start + origin.number;
        // A call split over several ranges gives one record for each range that is not empty, all
        // with the same call line and depth. The origins list must grow in step with
        // inlined_calls, as the last loop pairs them by index.
        for (const Range& range : ranges) {
          if (range.high <= range.low) continue;
          zuk::Inlined_call call{};
          call.section = range.section;
          call.low = range.low;
          call.high = range.high;
          call.call_file = files.first + uint32_t(call_file.number);
          call.call_line = unsigned(call_line.number);
          call.depth = this_depth;
          impl->inlined_calls.push_back(call);
          origins.push_back(origin.form ? target : ~uint64_t(0));
        }
      }
      if ((a.tag != DW_TAG_variable && a.tag != DW_TAG_subprogram) || declaration.number || !decl_line.number) continue;
      // The linkage name is preferred because that is the spelling a symbol table holds for a C++
      // function; C names usually have none.
      const Value& chosen = linkage.text || linkage.string_index ? linkage : name;
      const char* text = chosen.string_index ? indexed_string(s, u, str_base, chosen.number) : chosen.text;
      // File numbers are offsets into the unit's slice of the file list: with a slice starting at
      // 10 and holding 4, number 2 becomes 12 and number 4 is refused.
      if (!text || !*text || decl_file.number >= files.second) continue;
      impl->declarations.emplace(text,
                                 Declaration{files.first + uint32_t(decl_file.number), unsigned(decl_line.number)});
    }
  }
  // Names are attached after all units are read, since a reference may point forward or into
  // another unit.
  for (size_t i = 0; i < impl->inlined_calls.size(); ++i) {
    auto found = subprogram_names.find(origins[i]);
    if (found == subprogram_names.end()) continue;
    impl->texts.push_back(found->second);
    impl->inlined_calls[i].name = impl->texts.back().c_str();
  }
  return !impl->declarations.empty() || !impl->inlined_calls.empty();
}

}  // namespace zuk
