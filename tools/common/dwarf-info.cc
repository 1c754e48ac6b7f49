// The debug-information display: LEB128 numbers, abbreviation tables and
// their display, the walk over the units and DIEs of .debug_info,
// .debug_types, .trace_info and their .dwo forms, and the display of each
// attribute value. Every length, offset and count read from the section is
// bounded by the section before it is used: bad data ends a unit or the
// walk with a message, never a read outside the loaded bytes.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/common/dwarf-display.h"
#include "tools/common/dwarf-lists.h"
#include "tools/common/dwarf-names.h"
#include "tools/common/dwarf-switches.h"
#include "utility/dwarf-numbers.h"

namespace {

// Messages of the walk go through these, so that the silent pre-scan of a
// unit's first DIE does not report what the walk proper reports again.
bool silent;

void report_warning(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report_warning(const char* format, ...) {
  if (silent) return;
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  warn("%s", text);
}

void report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report_error(const char* format, ...) {
  if (silent) return;
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  error("%s", text);
}

// A field of SIZE bytes at *P, formed from the bytes before END when it is
// cut (0 when none are left); *P moves by SIZE but never past END.
uint64_t read_field(const unsigned char** p, unsigned size, const unsigned char* end) {
  if (size > 8) {
    report_error(_("internal error: attempt to read %d bytes of data in to %d sized variable\n"),
                 static_cast<int>(size), 8);
    size = 8;
  }
  const unsigned char* at = *p;
  if (at >= end) {
    *p = end;
    return 0;
  }
  const uint64_t left = static_cast<uint64_t>(end - at);
  const unsigned taken = left < size ? static_cast<unsigned>(left) : size;
  *p = at + taken;
  return taken ? load_value(at, taken) : 0;
}

uint64_t read_leb(const unsigned char** p, const unsigned char* end, bool signed_value) {
  unsigned count = 0;
  const uint64_t value = decode_leb128(*p, end, signed_value, &count);
  *p += count;
  return value;
}

// ---- Abbreviations -------------------------------------------------------------

}  // namespace
bool is_recorded_attribute(uint64_t attribute);
namespace {

struct abbrev_attribute {
  uint64_t attribute, form;
  int64_t implicit_const;
  // Whether the per-unit records take anything from the attribute; the
  // walk that only makes the records steps over the others.
  bool recorded;
};

struct abbrev_entry {
  uint64_t number, tag;
  unsigned char children;
  std::vector<abbrev_attribute> attributes;  // ends with the (0, 0) pair
};

std::vector<abbrev_entry> abbreviations;

const abbrev_entry* find_abbreviation(uint64_t number) {
  // Numbers are usually 1, 2, 3 ... in order, which makes the slot direct.
  if (number >= 1 && number <= abbreviations.size() && abbreviations[number - 1].number == number)
    return &abbreviations[number - 1];
  for (const abbrev_entry& e : abbreviations)
    if (e.number == number) return &e;
  return nullptr;
}

const unsigned char* read_abbreviations(const unsigned char* start, const unsigned char* end) {
  const unsigned char* p = start;
  // An empty section holds no table at all rather than an unterminated one.
  if (p >= end) return nullptr;
  while (p < end) {
    const uint64_t number = read_leb(&p, end, false);
    if (p >= end) return nullptr;
    if (number == 0) return p;
    const uint64_t tag = read_leb(&p, end, false);
    if (p >= end) return nullptr;
    abbrev_entry entry;
    entry.number = number;
    entry.tag = tag;
    entry.children = *p++;
    for (;;) {
      const uint64_t attribute = read_leb(&p, end, false);
      if (p >= end) {
        report_error(_(".debug_abbrev section not zero terminated\n"));
        abbreviations.push_back(std::move(entry));
        return nullptr;
      }
      const uint64_t form = read_leb(&p, end, false);
      int64_t implicit_const = -1;
      if (form == DW_FORM_implicit_const) {
        if (p >= end) {
          report_error(_(".debug_abbrev section not zero terminated\n"));
          abbreviations.push_back(std::move(entry));
          return nullptr;
        }
        implicit_const = static_cast<int64_t>(read_leb(&p, end, true));
      }
      entry.attributes.push_back({attribute, form, implicit_const, is_recorded_attribute(attribute)});
      if (attribute == 0) break;
      if (p >= end) {
        report_error(_(".debug_abbrev section not zero terminated\n"));
        abbreviations.push_back(std::move(entry));
        return nullptr;
      }
    }
    abbreviations.push_back(std::move(entry));
  }
  report_error(_(".debug_abbrev section not zero terminated\n"));
  return nullptr;
}

// ---- The unit being walked -------------------------------------------------------

bool need_base_address, have_frame_base;
unsigned bogus_end_of_siblings_warnings;

// Whether the per-unit records are being made by the walk in progress.
bool making_records;

// The string-offset and address bases of the unit being walked; DWARF 5
// units name them in their first DIE, which the walk reads ahead for them.
uint64_t unit_str_offsets_base, unit_addr_base;

// The row of the unit section being walked, for the indexed forms.
const dwarf_display_entry* current_section;

struct Block {
  const unsigned char* start;
  uint64_t length;
};

bool is_block_form(uint64_t form) {
  return form == DW_FORM_block1 || form == DW_FORM_block2 || form == DW_FORM_block4 || form == DW_FORM_block ||
         form == DW_FORM_exprloc;
}

bool is_location_attribute(uint64_t attribute) {
  switch (attribute) {
    case DW_AT_location:
    case DW_AT_string_length:
    case DW_AT_return_addr:
    case DW_AT_data_member_location:
    case DW_AT_vtable_elem_location:
    case DW_AT_static_link:
    case DW_AT_use_location:
    case DW_AT_segment:
    case DW_AT_frame_base:
    case DW_AT_call_value:
    case DW_AT_call_target:
    case DW_AT_call_target_clobbered:
    case DW_AT_call_data_value:
    case DW_AT_GNU_call_site_value:
    case DW_AT_GNU_call_site_data_value:
    case DW_AT_GNU_call_site_target:
    case DW_AT_GNU_call_site_target_clobbered:
      return true;
  }
  return false;
}

// A location or range list is named by a section offset; before DWARF 4
// also by a plain 4- or 8-byte constant.
bool is_list_form(uint64_t form, int version) {
  return form == DW_FORM_sec_offset || (version <= 3 && (form == DW_FORM_data4 || form == DW_FORM_data8));
}

const char* section_text_at(int kind, uint64_t offset, const char* missing, const char* too_big, const char* no_nul) {
  const dwarf_display_entry& row = dwarf_display_table[kind];
  if (!row.contents) return missing;
  if (offset >= row.size) {
    report_warning(too_big, format_dwarf_value("x", offset, 0));
    return _("<offset is too big>");
  }
  const unsigned char* text = row.contents + offset;
  if (!memchr(text, 0, static_cast<size_t>(row.size - offset))) return no_nul;
  return reinterpret_cast<const char*>(text);
}

// The package set of the unit being walked (a unit of a DWARF package), or
// null.
const package_section_set* unit_package_set;

const char* indexed_string(uint64_t index, unsigned offset_size) {
  const bool dwo = current_section && strlen(current_section->name_in_use) > 4 &&
                   strcmp(current_section->name_in_use + strlen(current_section->name_in_use) - 4, ".dwo") == 0;
  const dwarf_display_entry& table = dwarf_display_table[dwo ? str_index_dwo_kind : str_index_kind];
  const dwarf_display_entry& strings = dwarf_display_table[dwo ? str_dwo_kind : str_kind];
  if (!table.contents) return dwo ? _("<no .debug_str_offsets.dwo section>") : _("<no .debug_str_offsets section>");
  const uint64_t base = unit_str_offsets_base + (unit_package_set ? unit_package_set->section_offsets[6] : 0);
  const uint64_t entry = base + index * offset_size;
  if (index > UINT64_MAX / offset_size || entry < base || entry >= table.size || table.size - entry < offset_size) {
    report_warning(_("DW_FORM_GNU_str_index offset too big: %s\n"), format_dwarf_value("x", entry, 0));
    return _("<index offset is too big>");
  }
  if (!strings.contents) return dwo ? _("<no .debug_str.dwo section>") : _("<no .debug_str section>");
  const uint64_t offset = load_value(table.contents + entry, offset_size) - strings.address;
  if (offset >= strings.size) {
    report_warning(_("DW_FORM_GNU_str_index indirect offset too big: %s\n"), format_dwarf_value("x", offset, 0));
    return _("<indirect index offset is too big>");
  }
  const unsigned char* text = strings.contents + offset;
  if (!memchr(text, 0, static_cast<size_t>(strings.size - offset))) return _("<no NUL byte at end of section>");
  return reinterpret_cast<const char*>(text);
}

const char* indexed_address(uint64_t index, unsigned pointer_size) {
  const dwarf_display_entry& table = dwarf_display_table[debug_addr_kind];
  if (!table.contents) return _("<no .debug_addr section>");
  const uint64_t entry = unit_addr_base + index * pointer_size;
  if (index > UINT64_MAX / pointer_size || entry < unit_addr_base || entry >= table.size ||
      table.size - entry < pointer_size) {
    report_warning(_("Offset into section %s too big: %s\n"), table.name_in_use, format_dwarf_value("x", entry, 0));
    return _("<offset too big>");
  }
  return format_dwarf_value("x", load_value(table.contents + entry, pointer_size), 0);
}

bool is_address_index_form(uint64_t form) {
  return form == DW_FORM_addrx || form == DW_FORM_GNU_addr_index || form == DW_FORM_addrx1 || form == DW_FORM_addrx2 ||
         form == DW_FORM_addrx3 || form == DW_FORM_addrx4;
}

// The address at INDEX of the unit's address table, 0 when there is none.
uint64_t indexed_address_value(uint64_t index, unsigned pointer_size) {
  const dwarf_display_entry& table = dwarf_display_table[debug_addr_kind];
  if (!table.contents || pointer_size == 0 || index > UINT64_MAX / pointer_size) return 0;
  const uint64_t entry = unit_addr_base + index * pointer_size;
  if (entry < unit_addr_base || entry >= table.size || table.size - entry < pointer_size) return 0;
  return load_value(table.contents + entry, pointer_size);
}

void append_location_list(unit_debug_info* unit, uint64_t offset) {
  if (unit->num_loc_offsets >= unit->max_loc_offsets) {
    unit->max_loc_offsets += 1024;
    unit->loc_offsets = static_cast<uint64_t*>(
        checked_array_realloc_or_exit(unit->loc_offsets, unit->max_loc_offsets, sizeof(uint64_t)));
    unit->have_frame_base =
        static_cast<int*>(checked_array_realloc_or_exit(unit->have_frame_base, unit->max_loc_offsets, sizeof(int)));
  }
  unit->loc_offsets[unit->num_loc_offsets] = offset;
  unit->have_frame_base[unit->num_loc_offsets] = have_frame_base;
  ++unit->num_loc_offsets;
}

void append_range_list(unit_debug_info* unit, uint64_t offset) {
  if (unit->num_range_lists >= unit->max_range_lists) {
    unit->max_range_lists += 1024;
    unit->range_lists = static_cast<uint64_t*>(
        checked_array_realloc_or_exit(unit->range_lists, unit->max_range_lists, sizeof(uint64_t)));
  }
  unit->range_lists[unit->num_range_lists++] = offset;
}

void print_code_interpretation(uint64_t attribute, uint64_t value) {
  auto pick = [value](std::initializer_list<const char*> texts) -> const char* {
    return value < texts.size() ? texts.begin()[value] : nullptr;
  };
  const char* text = nullptr;
  switch (attribute) {
    case DW_AT_inline:
      text =
          pick({"(not inlined)", "(inlined)", "(declared as inline but ignored)", "(declared as inline and inlined)"});
      if (text)
        printf("\t%s", _(text));
      else
        printf(_("\t  (Unknown inline attribute value: %s)"), format_dwarf_value("x", value, 0));
      return;
    case DW_AT_language: {
      static const struct {
        uint64_t code;
        const char* text;
      } languages[] = {
          {1, "(ANSI C)"},
          {2, "(non-ANSI C)"},
          {3, "(Ada)"},
          {4, "(C++)"},
          {5, "(Cobol 74)"},
          {6, "(Cobol 85)"},
          {7, "(FORTRAN 77)"},
          {8, "(Fortran 90)"},
          {9, "(ANSI Pascal)"},
          {10, "(Modula 2)"},
          {11, "(Java)"},
          {12, "(ANSI C99)"},
          {13, "(ADA 95)"},
          {14, "(Fortran 95)"},
          {15, "(PLI)"},
          {16, "(Objective C)"},
          {17, "(Objective C++)"},
          {18, "(Unified Parallel C)"},
          {19, "(D)"},
          {20, "(Python)"},
          {22, "(Go)"},
          {26, "(C++11)"},
          {29, "(C11)"},
          {33, "(C++14)"},
          {34, "(Fortran 03)"},
          {35, "(Fortran 08)"},
          {0x8001, "(MIPS assembler)"},
          {0x8765, "(Unified Parallel C)"},
      };
      for (const auto& l : languages)
        if (l.code == value) {
          printf("\t%s", l.text);
          return;
        }
      if (value >= 0x8000 && value <= 0xffff)
        printf(_("\t(implementation defined: %s)"), format_dwarf_value("x", value, 0));
      else
        printf(_("\t(Unknown: %s)"), format_dwarf_value("x", value, 0));
      return;
    }
    case DW_AT_encoding:
      text =
          pick({"(void)", "(machine address)", "(boolean)", "(complex float)", "(float)", "(signed)", "(signed char)",
                "(unsigned)", "(unsigned char)", "(imaginary float)", "(packed_decimal)", "(numeric_string)",
                "(edited)", "(signed_fixed)", "(unsigned_fixed)", "(decimal float)", "(unicode string)"});
      if (!text && value >= 0x80 && value <= 0x86) {
        static const char* const hp[] = {"(HP_float80)",           "(HP_complex_float80)", "(HP_float128)",
                                         "(HP_complex_float128)",  "(HP_floathpintel)",    "(HP_imaginary_float80)",
                                         "(HP_imaginary_float128)"};
        text = hp[value - 0x80];
      }
      if (!text) text = value >= 0x80 && value <= 0xff ? _("(user defined type)") : _("(unknown type)");
      printf("\t%s", text);
      return;
    case DW_AT_accessibility:
      text =
          value >= 1 && value <= 3 ? pick({"", "(public)", "(protected)", "(private)"}) : _("(unknown accessibility)");
      printf("\t%s", text);
      return;
    case DW_AT_visibility:
      text = value >= 1 && value <= 3 ? pick({"", "(local)", "(exported)", "(qualified)"}) : _("(unknown visibility)");
      printf("\t%s", text);
      return;
    case DW_AT_virtuality:
      text = pick({"(none)", "(virtual)", "(pure_virtual)"});
      printf("\t%s", text ? text : _("(unknown virtuality)"));
      return;
    case DW_AT_identifier_case:
      text = pick({"(case_sensitive)", "(up_case)", "(down_case)", "(case_insensitive)"});
      printf("\t%s", text ? text : _("(unknown case)"));
      return;
    case DW_AT_calling_convention:
      // 4 and 5 are the DWARF 5 conventions of how a type is passed.
      if (value >= 1 && value <= 5)
        text = pick({"", "(normal)", "(program)", "(nocall)", "(pass by reference)", "(pass by value)"});
      else
        text = value >= 0x40 && value <= 0xff ? _("(user defined)") : _("(unknown convention)");
      printf("\t%s", text);
      return;
    case DW_AT_ordering:
      if (static_cast<int64_t>(value) == -1)
        printf("\t(undefined)");
      else if (value == 0)
        printf("\t(row major)");
      else if (value == 1)
        printf("\t(column major)");
      return;
  }
}
}  // namespace

// ---- Offered to the other displays -------------------------------------------------

uint64_t decode_leb128(const unsigned char* p, const unsigned char* end, int signed_value, unsigned* count) {
  uint64_t result = 0;
  unsigned shift = 0, taken = 0;
  unsigned char byte = 0;
  while (p < end) {
    byte = *p++;
    ++taken;
    if (shift < 64) result |= static_cast<uint64_t>(byte & 0x7f) << shift;
    shift += 7;
    if ((byte & 0x80) == 0 || shift >= 70) break;
  }
  if (count) *count = taken;
  if (signed_value && taken && shift < 64 && (byte & 0x40)) result |= ~uint64_t(0) << shift;
  return result;
}

uint64_t take_field(const unsigned char** p, unsigned size, const unsigned char* end) {
  const unsigned char* at = *p;
  if (at >= end) return 0;
  const uint64_t left = static_cast<uint64_t>(end - at);
  const unsigned taken = left < size ? static_cast<unsigned>(left) : size;
  *p = at + taken;
  return load_value(at, taken);
}

uint64_t take_uleb(const unsigned char** p, const unsigned char* end) {
  unsigned count = 0;
  const uint64_t v = decode_leb128(*p, end, 0, &count);
  *p += count;
  return v;
}

int64_t take_sleb(const unsigned char** p, const unsigned char* end) {
  unsigned count = 0;
  const uint64_t v = decode_leb128(*p, end, 1, &count);
  *p += count;
  return static_cast<int64_t>(v);
}

void release_abbreviations() { abbreviations.clear(); }

const char* debug_str_text_at(uint64_t offset) {
  return section_text_at(str_kind, offset, _("<no .debug_str section>"), _("DW_FORM_strp offset too big: %s\n"),
                         _("<no NUL byte at end of .debug_str section>"));
}

const char* debug_str_dwo_text_at(uint64_t offset) {
  return section_text_at(str_dwo_kind, offset, _("<no .debug_str.dwo section>"), _("DW_FORM_strp offset too big: %s\n"),
                         _("<no NUL byte at end of .debug_str.dwo section>"));
}

const char* debug_line_str_text_at(uint64_t offset) {
  return section_text_at(line_str_kind, offset, _("<no .debug_line_str section>"),
                         _("DW_FORM_line_strp offset too big: %s\n"),
                         _("<no NUL byte at end of .debug_line_str section>"));
}

const unsigned char* print_block_bytes(const unsigned char* data, uint64_t length, const unsigned char* end,
                                       char delimiter) {
  printf(_("%c%s byte block: "), delimiter, format_dwarf_value("u", length, 0));
  if (data > end) return end;
  const uint64_t left = static_cast<uint64_t>(end - data);
  if (length > left) length = left;
  for (uint64_t i = 0; i < length; ++i) printf("%lx ", static_cast<unsigned long>(data[i]));
  return data + length;
}

// Whether the per-unit records take anything from ATTRIBUTE (step 4 below).
bool is_recorded_attribute(uint64_t attribute) {
  switch (attribute) {
    case DW_AT_low_pc:
    case DW_AT_ranges:
    case DW_AT_loclists_base:
    case DW_AT_rnglists_base:
    case DW_AT_str_offsets_base:
    case DW_AT_macros:
    case DW_AT_GNU_macros:
    case DW_AT_GNU_ranges_base:
    case DW_AT_GNU_addr_base:
    case DW_AT_addr_base:
      return true;
  }
  return is_location_attribute(attribute);
}

// The bytes a value of FORM takes when that is fixed by the form and the
// unit, else 0.
inline __attribute__((always_inline)) unsigned fixed_form_size(uint64_t form, unsigned pointer_size,
                                                               unsigned offset_size, int dwarf_version) {
  switch (form) {
    case DW_FORM_flag_present:
    case DW_FORM_implicit_const:
      return 0;
    case DW_FORM_addr:
      return pointer_size;
    case DW_FORM_ref_addr:
      return dwarf_version == 2 ? pointer_size : dwarf_version >= 3 && dwarf_version <= 5 ? offset_size : 0;
    case DW_FORM_strp:
    case DW_FORM_line_strp:
    case DW_FORM_sec_offset:
    case DW_FORM_GNU_ref_alt:
    case DW_FORM_GNU_strp_alt:
    case DW_FORM_strp_sup:
      return offset_size;
    case DW_FORM_data1:
    case DW_FORM_flag:
    case DW_FORM_ref1:
    case DW_FORM_strx1:
    case DW_FORM_addrx1:
      return 1;
    case DW_FORM_data2:
    case DW_FORM_ref2:
    case DW_FORM_strx2:
    case DW_FORM_addrx2:
      return 2;
    case DW_FORM_strx3:
    case DW_FORM_addrx3:
      return 3;
    case DW_FORM_data4:
    case DW_FORM_ref4:
    case DW_FORM_strx4:
    case DW_FORM_addrx4:
    case DW_FORM_ref_sup4:
      return 4;
    case DW_FORM_ref_sup8:
    case DW_FORM_data8:
    case DW_FORM_ref8:
    case DW_FORM_ref_sig8:
      return 8;
    case DW_FORM_data16:
      return 16;
  }
  return 0;
}

const unsigned char* display_attribute_value(uint64_t attribute, uint64_t form, int64_t implicit_const,
                                             const unsigned char* data, const unsigned char* end, uint64_t cu_offset,
                                             unsigned pointer_size, unsigned offset_size, int dwarf_version,
                                             unit_debug_info* unit, int gather_only, const dwarf_display_entry* section,
                                             const void* package_set, char delimiter) {
  const auto* set = static_cast<const package_section_set*>(package_set);
  // Two forms keep their value in the abbreviation and take no byte here.
  if (data > end || (data == end && form != DW_FORM_flag_present && form != DW_FORM_implicit_const)) {
    report_warning(_("Corrupt attribute\n"));
    return data;
  }
  const bool print = !gather_only;
  const unsigned char* const attribute_start = data;
  uint64_t uvalue = 0, high = 0, low = 0, high2 = 0, low2 = 0;
  Block block = {nullptr, 0};
  const char* text = nullptr;
  unsigned text_length = 0;

  switch (form) {
    case DW_FORM_ref_addr:
      if (dwarf_version == 2) {
        uvalue = read_field(&data, pointer_size, end);
      } else if (dwarf_version >= 3 && dwarf_version <= 5) {
        // DWARF 5 keeps the offset-sized reference of versions 3 and 4.
        uvalue = read_field(&data, offset_size, end);
      } else {
        report_error(_("Internal error: DWARF version is not 2, 3 or 4.\n"));
      }
      break;
    case DW_FORM_addr:
      uvalue = read_field(&data, pointer_size, end);
      break;
    case DW_FORM_strp:
    case DW_FORM_line_strp:
    case DW_FORM_sec_offset:
    case DW_FORM_GNU_ref_alt:
    case DW_FORM_GNU_strp_alt:
    case DW_FORM_strp_sup:
      uvalue = read_field(&data, offset_size, end);
      break;
    case DW_FORM_data1:
    case DW_FORM_flag:
    case DW_FORM_ref1:
    case DW_FORM_strx1:
    case DW_FORM_addrx1:
      uvalue = read_field(&data, 1, end);
      break;
    case DW_FORM_data2:
    case DW_FORM_ref2:
    case DW_FORM_strx2:
    case DW_FORM_addrx2:
      uvalue = read_field(&data, 2, end);
      break;
    case DW_FORM_strx3:
    case DW_FORM_addrx3:
      uvalue = read_field(&data, 3, end);
      break;
    case DW_FORM_data4:
    case DW_FORM_ref4:
    case DW_FORM_strx4:
    case DW_FORM_addrx4:
    case DW_FORM_ref_sup4:
      uvalue = read_field(&data, 4, end);
      break;
    case DW_FORM_ref_sup8:
      uvalue = read_field(&data, 8, end);
      break;
    case DW_FORM_data8:
    case DW_FORM_ref8:
    case DW_FORM_ref_sig8:
      if (end - data >= 8) load_value_halves(data, &high, &low);
      data = end - data >= 8 ? data + 8 : end;
      // The whole value: a DWARF 3 list offset may be an 8-byte constant.
      uvalue = high << 32 | low;
      break;
    case DW_FORM_data16:
      if (end - data >= 16) {
        load_value_halves(data, &high, &low);
        load_value_halves(data + 8, &high2, &low2);
      }
      data = end - data >= 16 ? data + 16 : end;
      break;
    case DW_FORM_sdata:
      uvalue = read_leb(&data, end, true);
      break;
    case DW_FORM_udata:
    case DW_FORM_ref_udata:
    case DW_FORM_GNU_addr_index:
    case DW_FORM_GNU_str_index:
    case DW_FORM_strx:
    case DW_FORM_addrx:
    case DW_FORM_loclistx:
    case DW_FORM_rnglistx:
      uvalue = read_leb(&data, end, false);
      break;
    case DW_FORM_flag_present:
      uvalue = 1;
      break;
    case DW_FORM_implicit_const:
      uvalue = static_cast<uint64_t>(implicit_const);
      break;
    case DW_FORM_string: {
      const void* zero = memchr(data, 0, static_cast<size_t>(end - data));
      text = reinterpret_cast<const char*>(data);
      text_length = static_cast<unsigned>(zero ? static_cast<const unsigned char*>(zero) - data : end - data);
      data += zero ? text_length + 1 : text_length;
      break;
    }
    case DW_FORM_block1:
    case DW_FORM_block2:
    case DW_FORM_block4:
    case DW_FORM_block:
    case DW_FORM_exprloc: {
      const unsigned width = form == DW_FORM_block1 ? 1 : form == DW_FORM_block2 ? 2 : form == DW_FORM_block4 ? 4 : 0;
      uint64_t length;
      bool readable;
      if (width) {
        readable = static_cast<uint64_t>(end - data) >= width;
        length = read_field(&data, width, end);
      } else {
        unsigned count = 0;
        length = decode_leb128(data, end, false, &count);
        readable = count > 0 && (data[count - 1] & 0x80) == 0;
        data += count;
      }
      // An empty block needs no byte after its length.
      if (!readable || (data >= end && length != 0)) {
        report_warning(_("Block ends prematurely\n"));
        block = {data, 0};
        break;
      }
      if (length > static_cast<uint64_t>(end - data)) {
        report_warning(_("Corrupt attribute block length: %lx\n"), static_cast<unsigned long>(length));
        length = static_cast<uint64_t>(end - data);
      }
      block = {data, length};
      data += length;
      break;
    }
    case DW_FORM_indirect: {
      const uint64_t real_form = read_leb(&data, end, false);
      int64_t real_constant = implicit_const;
      if (real_form == DW_FORM_implicit_const) real_constant = static_cast<int64_t>(read_leb(&data, end, true));
      if (print) printf("%c%s", delimiter, form_display_name(real_form));
      // An indirect form naming itself again could nest without end.
      if (real_form == DW_FORM_indirect) return data;
      return display_attribute_value(attribute, real_form, real_constant, data, end, cu_offset, pointer_size,
                                     offset_size, dwarf_version, unit, gather_only, section, package_set, delimiter);
    }
    default:
      report_warning(_("Unrecognized form: %lu\n"), static_cast<unsigned long>(form));
      return data;
  }

  // Step 4: what later displays need of this unit.
  if (unit && making_records) {
    if (attribute == DW_AT_low_pc && need_base_address) unit->base_address = uvalue;
    if (attribute == DW_AT_frame_base) have_frame_base = true;
    // A list offset of a package unit counts from the unit's own
    // contribution to the list section (kind 5 is the location lists in
    // either version of the index); version-2 packages hold no range lists.
    if (is_location_attribute(attribute) && is_list_form(form, dwarf_version))
      append_location_list(unit, uvalue + (set ? set->section_offsets[5] : 0));
    if (attribute == DW_AT_ranges && is_list_form(form, dwarf_version))
      append_range_list(unit, uvalue + package_list_contribution(set, dwarf5_kind_rnglists));
    // DWARF 5 lists named by their index in the unit's offset table; the
    // list displays read the table.
    if (is_location_attribute(attribute) && form == DW_FORM_loclistx)
      append_location_list(unit, uvalue | list_index_flag);
    if (attribute == DW_AT_ranges && form == DW_FORM_rnglistx) append_range_list(unit, uvalue | list_index_flag);
    if (attribute == DW_AT_loclists_base)
      unit->loclists_base = uvalue + package_list_contribution(set, dwarf5_kind_loclists);
    if (attribute == DW_AT_rnglists_base)
      unit->rnglists_base = uvalue + package_list_contribution(set, dwarf5_kind_rnglists);
    if (attribute == DW_AT_str_offsets_base) unit->str_offsets_base = uvalue;
    if (attribute == DW_AT_macros || attribute == DW_AT_GNU_macros) unit->macro_offset = uvalue;
    // A DWARF 5 unit names its code address through the address table.
    if (attribute == DW_AT_low_pc && need_base_address && is_address_index_form(form))
      unit->base_address = indexed_address_value(uvalue, pointer_size);
    if (attribute == DW_AT_GNU_ranges_base) unit->ranges_base = uvalue;
    // DWARF 5 names the address base without the vendor prefix.
    if (attribute == DW_AT_GNU_addr_base || attribute == DW_AT_addr_base) unit->addr_base = uvalue;
  }
  if (!print) return data;

  // Step 3: the value.
  char signature[40];
  switch (form) {
    case DW_FORM_addr:
    case DW_FORM_data4:
    case DW_FORM_sec_offset:
      printf("%c0x%s", delimiter, format_dwarf_value("x", uvalue, 0));
      break;
    case DW_FORM_loclistx:
    case DW_FORM_rnglistx:
      printf("%c0x%s", delimiter, format_dwarf_value("x", uvalue, 0));
      break;
    case DW_FORM_data1:
    case DW_FORM_data2:
    case DW_FORM_flag:
    case DW_FORM_flag_present:
    case DW_FORM_sdata:
    case DW_FORM_udata:
    case DW_FORM_implicit_const:
      printf("%c%s", delimiter, format_dwarf_value("d", uvalue, 0));
      break;
    case DW_FORM_data8:
    case DW_FORM_ref8: {
      uint64_t h = high, l = low;
      if (form == DW_FORM_ref8) {
        const uint64_t sum = (l + cu_offset) & 0xffffffffu;
        h += (l + cu_offset) >> 32;
        l = sum;
      }
      printf("%c0x%s", delimiter, format_signature_value(h, l, signature));
      break;
    }
    case DW_FORM_data16:
      // The more significant 8 bytes come second in a little-endian file.
      if (load_value == load_le_value)
        printf(" 0x%08lx%08lx%08lx%08lx", static_cast<unsigned long>(high2), static_cast<unsigned long>(low2),
               static_cast<unsigned long>(high), static_cast<unsigned long>(low));
      else
        printf(" 0x%08lx%08lx%08lx%08lx", static_cast<unsigned long>(high), static_cast<unsigned long>(low),
               static_cast<unsigned long>(high2), static_cast<unsigned long>(low2));
      break;
    case DW_FORM_ref_sig8:
      printf(_("%csignature: 0x%s"), delimiter, format_signature_value(high, low, signature));
      break;
    case DW_FORM_ref1:
    case DW_FORM_ref2:
    case DW_FORM_ref4:
    case DW_FORM_ref_udata:
      printf("%c<0x%s>", delimiter, format_dwarf_value("x", uvalue + cu_offset, 0));
      break;
    case DW_FORM_ref_addr:
    case DW_FORM_ref_sup4:
    case DW_FORM_ref_sup8:
      printf("%c<0x%s>", delimiter, format_dwarf_value("x", uvalue, 0));
      break;
    case DW_FORM_string:
      printf("%c%.*s", delimiter, static_cast<int>(text_length), text);
      break;
    case DW_FORM_strp:
      printf(_("%c(indirect string, offset: 0x%s): %s"), delimiter, format_dwarf_value("x", uvalue, 0),
             debug_str_text_at(uvalue));
      break;
    case DW_FORM_line_strp:
      printf(_("%c(indirect line string, offset: 0x%s): %s"), delimiter, format_dwarf_value("x", uvalue, 0),
             debug_line_str_text_at(uvalue));
      break;
    case DW_FORM_GNU_str_index:
    case DW_FORM_strx:
    case DW_FORM_strx1:
    case DW_FORM_strx2:
    case DW_FORM_strx3:
    case DW_FORM_strx4:
      printf(_("%c(indexed string: 0x%s): %s"), delimiter, format_dwarf_value("x", uvalue, 0),
             indexed_string(uvalue, offset_size));
      break;
    case DW_FORM_GNU_addr_index:
    case DW_FORM_addrx:
    case DW_FORM_addrx1:
    case DW_FORM_addrx2:
    case DW_FORM_addrx3:
    case DW_FORM_addrx4:
      printf(_("%c(addr_index: 0x%s): %s"), delimiter, format_dwarf_value("x", uvalue, 0),
             indexed_address(uvalue, pointer_size));
      break;
    case DW_FORM_GNU_ref_alt:
      printf(_("%c<alt 0x%s>"), delimiter, format_dwarf_value("x", uvalue, 0));
      break;
    case DW_FORM_GNU_strp_alt:
    case DW_FORM_strp_sup:
      // DWARF 5's supplementary file is the alternate file standardised.
      printf(_("%c(alt indirect string, offset: 0x%s)"), delimiter, format_dwarf_value("x", uvalue, 0));
      break;
    default:
      if (is_block_form(form)) print_block_bytes(block.start, block.length, end, delimiter);
      break;
  }

  // Step 5: what the value means.
  if (attribute == 0) return data;
  print_code_interpretation(attribute, uvalue);
  const bool location = is_location_attribute(attribute);
  if (location) {
    if (attribute == DW_AT_frame_base) have_frame_base = true;
    if (is_list_form(form, dwarf_version) || form == DW_FORM_loclistx) printf(_(" (location list)"));
  }
  if ((location || attribute == DW_AT_lower_bound || attribute == DW_AT_upper_bound || attribute == DW_AT_allocated ||
       attribute == DW_AT_associated || attribute == DW_AT_data_location || attribute == DW_AT_byte_stride) &&
      is_block_form(form) && block.start) {
    printf("\t(");
    const int uses_frame_base = print_location_expression(block.start, pointer_size, offset_size, dwarf_version,
                                                          block.length, cu_offset, section);
    printf(")");
    if (uses_frame_base && !have_frame_base) printf(_(" [without DW_AT_frame_base]"));
  }
  if (attribute == DW_AT_import && form != DW_FORM_ref_sig8 && form != DW_FORM_GNU_ref_alt && section) {
    uint64_t target = uvalue;
    if (form == DW_FORM_ref1 || form == DW_FORM_ref2 || form == DW_FORM_ref4 || form == DW_FORM_ref_udata)
      target += cu_offset;
    if (target >= section->size) {
      report_warning(_("Offset %s used as value for DW_AT_import attribute of DIE at offset 0x%lx is too big.\n"),
                     format_dwarf_value("x", target, 0),
                     static_cast<unsigned long>(attribute_start - section->contents));
    } else {
      const unsigned char* at = section->contents + target;
      const uint64_t number = read_leb(&at, section->contents + section->size, false);
      printf(_("\t[Abbrev Number: %ld"), static_cast<long>(number));
      if (form != DW_FORM_ref_addr)
        if (const abbrev_entry* e = find_abbreviation(number)) printf(" (%s)", tag_display_name(e->tag));
      printf("]");
    }
  }
  return data;
}

// ---- The abbreviation display ---------------------------------------------------

int display_debug_abbrev(dwarf_display_entry* row, void*) {
  printf(_("Contents of the %s section:\n\n"), row->name_in_use);
  const unsigned char* start = row->contents;
  const unsigned char* const end = row->contents + row->size;
  while (start) {
    release_abbreviations();
    const unsigned char* table = start;
    start = read_abbreviations(start, end);
    if (abbreviations.empty()) continue;
    printf(_("  Number TAG (0x%lx)\n"), static_cast<unsigned long>(table - row->contents));
    for (const abbrev_entry& e : abbreviations) {
      printf("   %ld      %s    [%s]\n", static_cast<long>(e.number), tag_display_name(e.tag),
             e.children ? _("has children") : _("no children"));
      for (const abbrev_attribute& a : e.attributes) {
        printf("    %-18s %s", attribute_display_name(a.attribute), form_display_name(a.form));
        if (a.form == DW_FORM_implicit_const) printf(": %ld", static_cast<long>(a.implicit_const));
        putchar('\n');
      }
    }
  }
  release_abbreviations();
  printf("\n");
  return 1;
}

// ---- The unit walk ---------------------------------------------------------------

namespace {

struct Unit_header {
  uint64_t offset;  // of the unit in its section
  uint64_t length;
  unsigned initial_length_size, offset_size, pointer_size;
  int version;
  unsigned unit_type;
  uint64_t abbrev_offset;
  uint64_t signature_high, signature_low, type_offset;
  const unsigned char* dies;  // the first DIE
  const unsigned char* end;   // the unit's end, within the section
};

// Counts the units of the section for the records; 0 after a report.
unsigned count_units(const dwarf_display_entry& row) {
  const unsigned char* p = row.contents;
  const unsigned char* const end = row.contents + row.size;
  unsigned count = 0;
  while (p < end) {
    const unsigned char* at = p;
    uint64_t length = read_field(&at, 4, end);
    uint64_t header = 4;
    if (length == 0xffffffff) {
      length = read_field(&at, 8, end);
      header = 12;
    } else if (length >= 0xfffffff0) {
      report_warning(_("Reserved length value (0x%s) found in section %s\n"), format_dwarf_value("x", length, 0),
                     row.name_in_use);
      return 0;
    }
    if (static_cast<int64_t>(length) <= 0 || length > UINT64_MAX - header ||
        length + header > static_cast<uint64_t>(end - p)) {
      // A unit that runs past the end is still counted: the walk reports it.
      if (static_cast<int64_t>(length) <= 0) {
        report_warning(_("Corrupt unit length (0x%s) found in section %s\n"), format_dwarf_value("x", length, 0),
                       row.name_in_use);
        return 0;
      }
      ++count;
      break;
    }
    p += length + header;
    ++count;
  }
  if (count == 0) report_error(_("No comp units in %s section ?\n"), row.name_in_use);
  return count;
}

// Reads the header of the unit at P. False when the header itself does not
// fit the section; the length checks are the walk's.
bool read_unit_header(const dwarf_display_entry& row, const unsigned char* p, bool types, Unit_header* h) {
  const unsigned char* const end = row.contents + row.size;
  const unsigned char* at = p;
  h->offset = static_cast<uint64_t>(p - row.contents);
  h->length = read_field(&at, 4, end);
  h->offset_size = 4;
  h->initial_length_size = 4;
  if (h->length == 0xffffffff) {
    h->length = read_field(&at, 8, end);
    h->offset_size = 8;
    h->initial_length_size = 12;
  }
  h->version = static_cast<int>(read_field(&at, 2, end));
  h->unit_type = DW_UT_compile;
  h->pointer_size = 0;
  if (h->version >= 5) {
    h->unit_type = static_cast<unsigned>(read_field(&at, 1, end));
    h->pointer_size = static_cast<unsigned>(read_field(&at, 1, end));
  }
  h->abbrev_offset = read_field(&at, h->offset_size, end);
  if (h->version < 5) h->pointer_size = static_cast<unsigned>(read_field(&at, 1, end));
  h->signature_high = h->signature_low = h->type_offset = 0;
  const bool type_unit = types || h->unit_type == DW_UT_type || h->unit_type == DW_UT_split_type;
  if (type_unit) {
    if (end - at >= 8) load_value_halves(at, &h->signature_high, &h->signature_low);
    at = end - at >= 8 ? at + 8 : end;
    h->type_offset = read_field(&at, h->offset_size, end);
  } else if (h->unit_type == DW_UT_skeleton || h->unit_type == DW_UT_split_compile) {
    // The unit ID that ties a skeleton to its split unit.
    at = end - at >= 8 ? at + 8 : end;
  }
  h->dies = at;
  return at < end || at == end;
}

// The bases a DWARF 5 unit names in its first DIE, which the strings and
// addresses of that same DIE (and all others) are read through.
void read_unit_bases(const Unit_header& h, const dwarf_display_entry& row) {
  unit_str_offsets_base = h.version >= 5 ? (h.offset_size == 8 ? 16 : 8) : 0;
  unit_addr_base = h.version >= 5 ? (h.offset_size == 8 ? 16 : 8) : 0;
  const unsigned char* p = h.dies;
  const uint64_t number = read_leb(&p, h.end, false);
  const abbrev_entry* e = number ? find_abbreviation(number) : nullptr;
  if (!e) return;
  silent = true;
  for (const abbrev_attribute& a : e->attributes) {
    if (a.attribute == 0 || p >= h.end) break;
    if ((a.attribute == DW_AT_str_offsets_base || a.attribute == DW_AT_addr_base ||
         a.attribute == DW_AT_GNU_addr_base) &&
        (a.form == DW_FORM_sec_offset || a.form == DW_FORM_data4 || a.form == DW_FORM_data8)) {
      const unsigned size = a.form == DW_FORM_sec_offset ? h.offset_size : a.form == DW_FORM_data4 ? 4 : 8;
      const uint64_t value = read_field(&p, size, h.end);
      (a.attribute == DW_AT_str_offsets_base ? unit_str_offsets_base : unit_addr_base) = value;
      continue;
    }
    p = display_attribute_value(a.attribute, a.form, a.implicit_const, p, h.end, h.offset, h.pointer_size,
                                h.offset_size, h.version, nullptr, 1, &row, nullptr, ' ');
  }
  silent = false;
}

// "    NAME:  0xOFFSET  0xSIZE" with the names in one column.
void print_contribution(const char* name, const package_section_set& set, unsigned kind) {
  printf("    %s:%*s0x%s  0x%s\n", name, static_cast<int>(strlen(name) < 23 ? 24 - strlen(name) : 1), "",
         format_dwarf_value("x", set.section_offsets[kind], 0), format_dwarf_value("x", set.section_sizes[kind], 0));
}

bool only_zeros(const unsigned char* p, const unsigned char* end) {
  for (; p < end; ++p)
    if (*p) return false;
  return true;
}

// One walk over the units of ROW (.debug_info, .debug_types, .trace_info
// or a .dwo form), as named steps in the order they run (see run): it
// prints the units and their DIEs, or only makes the unit records that the
// list displays read (gather), or both. The walk's state lives here; the
// records, the current section and the unit's package set are the display's
// globals, which the attribute readers consult while the walk runs.
class Unit_walk {
 public:
  Unit_walk(dwarf_display_entry* row, void* file, int abbrev_kind, bool gather, bool types)
      : row_(row),
        file_(file),
        abbrev_row_(dwarf_display_table[abbrev_kind]),
        abbrev_kind_(abbrev_kind),
        gather_(gather),
        types_(types),
        print_(!gather),
        section_end_(row->contents + row->size),
        depth_limit_(dwarf_depth_limit == ~uint32_t(0) ? -1 : static_cast<int>(dwarf_depth_limit)) {}
  int run();

 private:
  // How a unit's walk ends: on to the next unit, the walk stopped by a
  // unit that does not fit the section, or the walk left at once with
  // success (the DIE asked for by offset is done) or failure.
  enum class Unit_end { next, stop, leave_done, leave_failed };

  bool prepare_records();
  void fetch_string_sections();
  bool fetch_abbreviations();
  Unit_end walk_unit(const unsigned char* p);
  void check_pointer_size(Unit_header* h) const;
  unit_debug_info* start_record(const Unit_header& h);
  void print_unit_header(const Unit_header& h, bool type_unit) const;
  bool bound_unit(const unsigned char* p, Unit_header* h) const;
  bool supported_unit(const Unit_header& h) const;
  void read_unit_abbreviations(const Unit_header& h) const;
  Unit_end walk_dies(const Unit_header& h, unit_debug_info* unit);
  bool close_siblings(uint64_t die_offset);
  bool show_die_head(uint64_t die_offset, uint64_t number);
  const unsigned char* walk_attributes(const abbrev_entry& e, const Unit_header& h, unit_debug_info* unit, bool shown,
                                       const unsigned char* d) const;
  Unit_end leave(Unit_end end) const;
  void finish() const;

  dwarf_display_entry* const row_;
  void* const file_;
  dwarf_display_entry& abbrev_row_;
  const int abbrev_kind_;
  const bool gather_;
  const bool types_;
  const bool print_;
  const unsigned char* const section_end_;
  const int depth_limit_;  // -1: no limit
  unsigned allocated_ = 0;
  unsigned unit_index_ = 0;
  // The level of the DIE asked for by offset once it is reached (-1
  // before): the walk ends when its siblings do.
  int saved_level_ = -1;
  const unsigned char* next_unit_ = nullptr;
  int level_ = 0;
  int last_level_ = 0;
};

int Unit_walk::run() {
  if (!prepare_records()) return 0;
  fetch_string_sections();
  if (!fetch_abbreviations()) return 0;
  current_section = row_;
  read_package_indexes(file_);
  for (const unsigned char* p = row_->contents; p < section_end_; ++unit_index_) {
    const Unit_end end = walk_unit(p);
    if (end == Unit_end::stop) break;
    if (end == Unit_end::leave_done) return 1;
    if (end == Unit_end::leave_failed) return 0;
    p = next_unit_;
  }
  finish();
  return 1;
}

// The records are made once per file, by the first walk that needs them;
// false when the section has no unit to make them of.
bool Unit_walk::prepare_records() {
  making_records = (gather_ || debug_switches.loc || debug_switches.Ranges) && num_debug_info_entries == 0 && !types_;
  if (!making_records) return true;
  allocated_ = count_units(*row_);
  if (allocated_ == 0) {
    making_records = false;
    num_debug_info_entries = debug_info_unavailable;
    return false;
  }
  // A walk that gave up earlier may have left records with lists.
  for (unsigned i = 0; debug_information && i < alloc_num_debug_info_entries; ++i) {
    free(debug_information[i].loc_offsets);
    free(debug_information[i].have_frame_base);
    free(debug_information[i].range_lists);
  }
  free(debug_information);
  debug_information =
      static_cast<unit_debug_info*>(checked_zeroed_array_alloc_or_exit(allocated_, sizeof(unit_debug_info)));
  alloc_num_debug_info_entries = allocated_;
  return true;
}

// The sections that string and address forms read from, loaded before the
// first attribute needs them.
void Unit_walk::fetch_string_sections() {
  if (print_ && dwarf_start_offset == 0) printf(_("Contents of the %s section:\n\n"), row_->name_in_use);
  if (print_ || making_records) {
    for (int kind : {str_kind, line_str_kind, str_dwo_kind, str_index_kind, str_index_dwo_kind, debug_addr_kind})
      fetch_debug_section(kind, file_);
  }
}

bool Unit_walk::fetch_abbreviations() {
  if (fetch_debug_section(abbrev_kind_, file_)) return true;
  report_warning(_("Unable to locate %s section!\n"), abbrev_row_.plain_name);
  making_records = false;
  return false;
}

// One unit: its header read, checked and shown, its record started, its
// abbreviations and bases read, then its DIEs. Sets next_unit_ unless the
// walk stops here.
Unit_walk::Unit_end Unit_walk::walk_unit(const unsigned char* p) {
  Unit_header h;
  read_unit_header(*row_, p, types_, &h);
  const bool type_unit = types_ || h.unit_type == DW_UT_type || h.unit_type == DW_UT_split_type;
  check_pointer_size(&h);
  // A unit of a DWARF package reads its abbreviations, strings and lists
  // from its own contributions.
  unit_package_set = find_unit_package_set(h.offset, types_);
  unit_debug_info* unit = start_record(h);
  if (print_ && dwarf_start_offset == 0) print_unit_header(h, type_unit);
  if (!bound_unit(p, &h)) return Unit_end::stop;
  next_unit_ = h.end;
  if (!supported_unit(h)) return Unit_end::next;
  read_unit_abbreviations(h);
  read_unit_bases(h, *row_);
  return walk_dies(h, unit);
}

// A pointer size outside 2-8 is a corrupt header.
void Unit_walk::check_pointer_size(Unit_header* h) const {
  if (h->pointer_size >= 2 && h->pointer_size <= 8) return;
  report_warning(_("Invalid pointer size (%d) in compunit header, using %d instead\n"),
                 static_cast<int>(h->pointer_size), static_cast<int>(h->offset_size));
  h->pointer_size = h->offset_size;
}

// The unit's record, when this walk makes them; null otherwise.
unit_debug_info* Unit_walk::start_record(const Unit_header& h) {
  if (!making_records || unit_index_ >= allocated_) return nullptr;
  unit_debug_info* unit = &debug_information[unit_index_];
  unit->pointer_size = h.pointer_size;
  unit->offset_size = h.offset_size;
  unit->dwarf_version = h.version;
  unit->cu_offset = h.offset;
  unit->base_address = 0;
  unit->addr_base = unit->ranges_base = 0xffffffff;
  unit->loclists_base = unit->rnglists_base = unit->str_offsets_base = unit->macro_offset = ~uint64_t(0);
  // A split unit names no list bases: its lists' offset tables follow
  // the header of its contribution, which in a package is its own.
  const package_section_set* set = unit_package_set;
  const uint64_t list_header = h.offset_size == 8 ? 20 : 12;
  if (set && set->version == 5 && (set->kinds & (1u << dwarf5_kind_loclists)))
    unit->loclists_base = set->section_offsets[dwarf5_kind_loclists] + list_header;
  if (set && set->version == 5 && (set->kinds & (1u << dwarf5_kind_rnglists)))
    unit->rnglists_base = set->section_offsets[dwarf5_kind_rnglists] + list_header;
  return unit;
}

void Unit_walk::print_unit_header(const Unit_header& h, bool type_unit) const {
  char signature[40];
  printf(_("  Compilation Unit @ offset 0x%s:\n"), format_dwarf_value("x", h.offset, 0));
  printf(_("   Length:        0x%s (%s)\n"), format_dwarf_value("x", h.length, 0),
         h.offset_size == 8 ? "64-bit" : "32-bit");
  printf(_("   Version:       %d\n"), h.version);
  printf(_("   Abbrev Offset: 0x%s\n"), format_dwarf_value("x", h.abbrev_offset, 0));
  printf(_("   Pointer Size:  %d\n"), static_cast<int>(h.pointer_size));
  if (type_unit) {
    printf(_("   Signature:     0x%s\n"), format_signature_value(h.signature_high, h.signature_low, signature));
    printf(_("   Type Offset:   0x%s\n"), format_dwarf_value("x", h.type_offset, 0));
  }
  if (const package_section_set* set = unit_package_set) {
    printf(_("   Section contributions:\n"));
    print_contribution(".debug_abbrev.dwo", *set, 3);
    print_contribution(".debug_line.dwo", *set, 4);
    print_contribution(set->version == 5 ? ".debug_loclists.dwo" : ".debug_loc.dwo", *set, 5);
    print_contribution(".debug_str_offsets.dwo", *set, 6);
    if (set->version == 5) print_contribution(".debug_rnglists.dwo", *set, dwarf5_kind_rnglists);
  }
}

// The unit at P must lie inside the section (the units before it stand):
// false after a report when it does not, else its end is set.
bool Unit_walk::bound_unit(const unsigned char* p, Unit_header* h) const {
  const uint64_t left = static_cast<uint64_t>(section_end_ - p);
  if (h->length > UINT64_MAX - h->initial_length_size) {
    report_warning(_("Debug info is corrupted, length of CU at %s is negative (%s)\n"),
                   format_dwarf_value("x", h->offset, 0), format_dwarf_value("x", h->length, 0));
    return false;
  }
  if (h->length + h->initial_length_size > left) {
    report_warning(_("Debug info is corrupted, length of CU at %s extends beyond end of section (length = %s)\n"),
                   format_dwarf_value("x", h->offset, 0), format_dwarf_value("x", h->length, 0));
    return false;
  }
  h->end = p + h->initial_length_size + h->length;
  if (h->dies > h->end) h->dies = h->end;
  return true;
}

// A unit of a version or type this display cannot read is passed over.
bool Unit_walk::supported_unit(const Unit_header& h) const {
  if (h.version < 2 || h.version > 5) {
    report_warning(_("CU at offset %s contains corrupt or unsupported version number: %d.\n"),
                   format_dwarf_value("x", h.offset, 0), h.version);
    return false;
  }
  // Partial, skeleton and split units carry DIEs like compile units.
  if (h.unit_type < DW_UT_compile || h.unit_type > DW_UT_split_type) {
    report_warning(_("CU at offset %s contains corrupt or unsupported unit type: %d.\n"),
                   format_dwarf_value("x", h.offset, 0), static_cast<int>(h.unit_type));
    return false;
  }
  return true;
}

// The unit's abbreviations, from its own contribution in a package; a unit
// whose table lies outside the section has none after the report.
void Unit_walk::read_unit_abbreviations(const Unit_header& h) const {
  release_abbreviations();
  const uint64_t abbrev_base = unit_package_set ? unit_package_set->section_offsets[3] : 0;
  const uint64_t abbrev_size = unit_package_set ? unit_package_set->section_sizes[3] : abbrev_row_.size;
  if (h.abbrev_offset >= abbrev_size)
    report_warning(_("Debug info is corrupted, abbrev offset (%lx) is larger than abbrev section size (%lx)\n"),
                   static_cast<unsigned long>(h.abbrev_offset), static_cast<unsigned long>(abbrev_size));
  else if (abbrev_base > abbrev_row_.size || abbrev_size > abbrev_row_.size - abbrev_base)
    report_warning(_("Debug info is corrupted, abbrev size (%lx) is larger than abbrev section size (%lx)\n"),
                   static_cast<unsigned long>(abbrev_base + abbrev_size), static_cast<unsigned long>(abbrev_row_.size));
  else
    read_abbreviations(abbrev_row_.contents + abbrev_base + h.abbrev_offset,
                       abbrev_row_.contents + abbrev_base + abbrev_size);
}

Unit_walk::Unit_end Unit_walk::walk_dies(const Unit_header& h, unit_debug_info* unit) {
  level_ = 0;
  last_level_ = 0;
  const unsigned char* d = h.dies;
  while (d < h.end) {
    const uint64_t die_offset = static_cast<uint64_t>(d - row_->contents);
    const uint64_t number = read_leb(&d, h.end, false);
    if (number == 0) {
      // The zeros that pad the section after its last unit are no DIEs.
      if (level_ == 0 && next_unit_ == section_end_ && only_zeros(d, section_end_)) break;
      if (close_siblings(die_offset)) return leave(Unit_end::leave_done);
      continue;
    }
    const bool shown = show_die_head(die_offset, number);
    const abbrev_entry* e = find_abbreviation(number);
    if (!e) {
      if (shown) {
        printf("\n");
        fflush(stdout);
      }
      report_warning(_("DIE at offset 0x%lx refers to abbreviation number %lu which does not exist\n"),
                     static_cast<unsigned long>(die_offset), static_cast<unsigned long>(number));
      return leave(Unit_end::leave_failed);
    }
    if (shown) printf(" (%s)\n", tag_display_name(e->tag));
    need_base_address = e->tag == DW_TAG_compile_unit;
    if (e->tag == DW_TAG_entry_point || e->tag == DW_TAG_subprogram) have_frame_base = false;
    d = walk_attributes(*e, h, unit, shown, d);
    if (e->children) ++level_;
  }
  return Unit_end::next;
}

// The end of a list of siblings at DIE_OFFSET; true when it closes the DIE
// asked for by offset, which ends the walk.
bool Unit_walk::close_siblings(uint64_t die_offset) {
  if (print_ && die_offset >= dwarf_start_offset && (depth_limit_ == -1 || level_ < depth_limit_))
    printf(_(" <%d><%lx>: Abbrev Number: 0\n"), level_, static_cast<unsigned long>(die_offset));
  --level_;
  if (level_ < 0 && bogus_end_of_siblings_warnings < 3) {
    report_warning(_("Bogus end-of-siblings marker detected at offset %lx in %s section\n"),
                   static_cast<unsigned long>(die_offset), row_->name_in_use);
    if (++bogus_end_of_siblings_warnings == 3)
      report_warning(_("Further warnings about bogus end-of-sibling markers suppressed\n"));
  }
  return dwarf_start_offset && saved_level_ >= 0 && level_ < saved_level_;
}

// The DIE's first line, when it is printed: from the DIE asked for by
// offset on, and above the depth limit (the first DIE below it shows
// "..."). True when its tag and attributes are to follow.
bool Unit_walk::show_die_head(uint64_t die_offset, uint64_t number) {
  if (!print_ || (dwarf_start_offset != 0 && die_offset < dwarf_start_offset)) return false;
  if (dwarf_start_offset && die_offset == dwarf_start_offset) saved_level_ = level_;
  if (dwarf_start_offset != 0 && saved_level_ < 0) return false;
  bool shown = false;
  if (depth_limit_ == -1 || level_ < depth_limit_) {
    printf(_(" <%d><%lx>: Abbrev Number: %lu"), level_, static_cast<unsigned long>(die_offset),
           static_cast<unsigned long>(number));
    shown = true;
  } else if (last_level_ < depth_limit_) {
    printf(_(" <%d><%lx>: ...\n"), level_, static_cast<unsigned long>(die_offset));
  }
  last_level_ = level_;
  return shown;
}

// The attributes of one DIE of kind E at D, printed when SHOWN and read
// into the unit's record; where the DIE ends.
const unsigned char* Unit_walk::walk_attributes(const abbrev_entry& e, const Unit_header& h, unit_debug_info* unit,
                                                bool shown, const unsigned char* d) const {
  for (const abbrev_attribute& a : e.attributes) {
    if (a.attribute == 0 && a.form == 0) break;
    // The walk that only makes the unit records reads every attribute
    // of every entry; one the records do not use, of a form whose size
    // is fixed and whose bytes are all there, is stepped over unread. A
    // form whose read could report something takes the full path.
    if (!shown && !a.recorded) {
      const unsigned size = fixed_form_size(a.form, h.pointer_size, h.offset_size, h.version);
      if (size && static_cast<uint64_t>(h.end - d) >= size && d <= h.end) {
        d += size;
        continue;
      }
    }
    if (shown) {
      printf("    <%lx>", static_cast<unsigned long>(d - row_->contents));
      printf("   %-18s:", attribute_display_name(a.attribute));
    }
    d = display_attribute_value(a.attribute, a.form, a.implicit_const, d, h.end, h.offset, h.pointer_size,
                                h.offset_size, h.version, unit, !shown, row_, unit_package_set, ' ');
    if (shown) putchar('\n');
  }
  return d;
}

// A walk left early keeps the records it made uncounted.
Unit_walk::Unit_end Unit_walk::leave(Unit_end end) const {
  current_section = nullptr;
  unit_package_set = nullptr;
  making_records = false;
  return end;
}

void Unit_walk::finish() const {
  if (making_records) num_debug_info_entries = unit_index_ < allocated_ ? unit_index_ : allocated_;
  making_records = false;
  current_section = nullptr;
  unit_package_set = nullptr;
  if (print_) printf("\n");
}

int walk_debug_units(dwarf_display_entry* row, void* file, int abbrev_kind, bool gather, bool types) {
  return Unit_walk(row, file, abbrev_kind, gather, types).run();
}
}  // namespace

int display_debug_info(dwarf_display_entry* row, void* file) {
  return walk_debug_units(row, file, row->abbrev_kind, false, false);
}

int display_debug_types(dwarf_display_entry* row, void* file) {
  return walk_debug_units(row, file, row->abbrev_kind, false, true);
}

unsigned load_unit_debug_info(void* file) {
  if (num_debug_info_entries == debug_info_unavailable) return 0;
  if (num_debug_info_entries > 0) return num_debug_info_entries;
  read_package_indexes(file);
  if (fetch_debug_section(info_kind, file) &&
      walk_debug_units(&dwarf_display_table[info_kind], file, abbrev_kind, true, false) && num_debug_info_entries)
    return num_debug_info_entries;
  if (num_debug_info_entries == debug_info_unavailable) num_debug_info_entries = 0;
  if (fetch_debug_section(info_dwo_kind, file) &&
      walk_debug_units(&dwarf_display_table[info_dwo_kind], file, abbrev_dwo_kind, true, false) &&
      num_debug_info_entries)
    return num_debug_info_entries;
  num_debug_info_entries = debug_info_unavailable;
  return 0;
}
