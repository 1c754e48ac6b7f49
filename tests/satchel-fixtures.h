// What the satchel tests read back from split-DWARF objects and packages:
// the units of a .dwo with their ids, the rows of a package index (both
// versions, both byte orders), string-offset tables resolved to their
// strings, and running satchel in a directory.
#ifndef TESTS_SATCHEL_FIXTURES_H
#define TESTS_SATCHEL_FIXTURES_H

#include <cstdint>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/test-support.h"

namespace satchel_test {

using test_support::Command_result;
using test_support::Elf_file;

inline uint64_t word(const Elf_file& elf, const std::string& bytes, size_t at, int width) {
  return elf.big_endian() ? test_support::read_be(bytes, at, width) : test_support::read_le(bytes, at, width);
}

inline std::string section_bytes(const Elf_file& elf, const std::string& name) {
  const test_support::Elf_section* s = elf.section(name);
  return s == nullptr ? std::string() : elf.section_data(*s);
}

// One unit of a unit section: where it lies and what its header says.
struct Unit {
  uint64_t offset = 0, length = 0;  // length includes the length field
  unsigned version = 0, unit_type = 0;
  uint64_t id = 0;  // header dwo id or type signature; 0 when not in the header
  bool type_unit = false;
};

inline std::vector<Unit> units_of(const Elf_file& elf, const std::string& section, bool types) {
  std::string b = section_bytes(elf, section);
  std::vector<Unit> out;
  for (size_t at = 0; at + 4 <= b.size();) {
    Unit u;
    u.offset = at;
    u.length = word(elf, b, at, 4) + 4;
    u.version = static_cast<unsigned>(word(elf, b, at + 4, 2));
    if (u.version >= 5) {
      u.unit_type = static_cast<unsigned char>(b[at + 6]);
      if (u.unit_type >= 4) u.id = word(elf, b, at + 12, 8);
      u.type_unit = u.unit_type == 2 || u.unit_type == 6;
    } else if (types) {
      u.id = word(elf, b, at + 11, 8);
      u.type_unit = true;
    }
    out.push_back(u);
    at += u.length;
  }
  return out;
}

// One row of a package index, keyed by the section names of its columns.
struct Index_row {
  uint64_t signature = 0;
  std::map<std::string, std::pair<uint32_t, uint32_t>> places;  // name -> (offset, size)
};
struct Index {
  unsigned version = 0;
  uint32_t columns = 0, units = 0, slots = 0;
  std::vector<Index_row> rows;  // in slot order
};

inline std::string column_name(unsigned version, uint32_t id) {
  static const char* v2[] = {"",
                             ".debug_info.dwo",
                             ".debug_types.dwo",
                             ".debug_abbrev.dwo",
                             ".debug_line.dwo",
                             ".debug_loc.dwo",
                             ".debug_str_offsets.dwo",
                             ".debug_macinfo.dwo",
                             ".debug_macro.dwo"};
  static const char* v5[] = {"",
                             ".debug_info.dwo",
                             "?",
                             ".debug_abbrev.dwo",
                             ".debug_line.dwo",
                             ".debug_loclists.dwo",
                             ".debug_str_offsets.dwo",
                             ".debug_macro.dwo",
                             ".debug_rnglists.dwo"};
  if (id > 8) return "?";
  return version == 5 ? v5[id] : v2[id];
}

inline Index read_index(const Elf_file& elf, const std::string& name) {
  std::string b = section_bytes(elf, name);
  if (b.size() < 16) throw std::runtime_error(name + " too short");
  Index ix;
  ix.version = static_cast<unsigned>(word(elf, b, 0, 4));
  if (ix.version != 2) ix.version = static_cast<unsigned>(word(elf, b, 0, 2));
  ix.columns = static_cast<uint32_t>(word(elf, b, 4, 4));
  ix.units = static_cast<uint32_t>(word(elf, b, 8, 4));
  ix.slots = static_cast<uint32_t>(word(elf, b, 12, 4));
  size_t rows_at = 16 + 8 * size_t{ix.slots}, cols_at = 16 + 12 * size_t{ix.slots};
  size_t offsets_at = cols_at + 4 * size_t{ix.columns};
  size_t sizes_at = offsets_at + 4 * size_t{ix.columns} * ix.units;
  for (uint32_t s = 0; s < ix.slots; ++s) {
    uint32_t r = static_cast<uint32_t>(word(elf, b, rows_at + 4 * s, 4));
    if (r == 0) continue;
    Index_row row;
    row.signature = word(elf, b, 16 + 8 * s, 8);
    for (uint32_t c = 0; c < ix.columns; ++c) {
      uint32_t id = static_cast<uint32_t>(word(elf, b, cols_at + 4 * c, 4));
      size_t cell = 4 * (size_t{r - 1} * ix.columns + c);
      row.places[column_name(ix.version, id)] = {static_cast<uint32_t>(word(elf, b, offsets_at + cell, 4)),
                                                 static_cast<uint32_t>(word(elf, b, sizes_at + cell, 4))};
    }
    ix.rows.push_back(row);
  }
  return ix;
}

inline const Index_row* find_row(const Index& ix, uint64_t signature) {
  for (const Index_row& row : ix.rows)
    if (row.signature == signature) return &row;
  return nullptr;
}

// The strings that a string-offsets table (or a part of one) names.
inline std::vector<std::string> offset_strings(const Elf_file& elf, const std::string& offsets,
                                               const std::string& strings, bool dwarf5) {
  std::vector<std::string> out;
  for (size_t at = dwarf5 ? 8 : 0; at + 4 <= offsets.size(); at += 4) {
    uint64_t o = word(elf, offsets, at, 4);
    if (o >= strings.size()) throw std::runtime_error("string offset past the strings");
    out.push_back(std::string(strings.c_str() + o));
  }
  return out;
}

// The dwo id a DWARF 4 split unit keeps in its root entry, as hexlens shows it.
inline uint64_t dwarf4_dwo_id(const std::string& dwo) {
  Command_result r = test_support::run({test_support::program_path("hexlens"), "--debug-dump=info", dwo});
  std::smatch m;
  if (!std::regex_search(r.out, m, std::regex("DW_AT_GNU_dwo_id *: 0x([0-9a-f]+)")))
    throw std::runtime_error("no dwo id in " + dwo);
  return std::stoull(m[1].str(), nullptr, 16);
}

// Runs satchel in DIR (the names that skeletons carry are relative to it).
inline Command_result satchel_in(const std::string& dir, const std::vector<std::string>& args) {
  // Through PATH, so that messages begin with the bare program name.
  std::string bin = test_support::program_path("satchel");
  bin.erase(bin.rfind('/'));
  std::string command = "cd '" + dir + "' && PATH='" + bin + "':\"$PATH\" exec satchel";
  for (const std::string& a : args) command += " '" + a + "'";
  Command_result r = test_support::run({"/bin/sh", "-c", command});
  return r;
}

inline bool exists(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  fclose(f);
  return true;
}

}  // namespace satchel_test

#endif
