// The DWARF reader of libstackwalk: it turns a pc into source positions.
// When an object is added only unit headers, abbreviations and address
// ranges are read; a unit's line table and its functions (with the calls
// inlined into them) are read when a pc first falls into that unit.
// Versions 2 to 4 are understood, in the 32- and 64-bit formats and either
// byte order. Memory comes only from the library's own allocator.
#include <cstdio>
#include <cstring>

#include "diagnostics/backtrace/stackwalk-internal.h"
#include "utility/dwarf-numbers.h"

namespace {

// Nesting of DIEs and chains of name references are followed recursively;
// a damaged file could nest them without end, so both are bounded.
constexpr int max_die_depth = 1024;
// The first lookup starts at 0 and each followed specification adds 1; the call that arrives with
// 64 reports an error and returns null. A DIE that names itself therefore ends the walk instead of
// exhausting the stack.
constexpr int max_reference_chain = 64;

// ---------------------------------------------------------------------------
// Reader primitives.

struct dwarf_reader {
  // A reader is a plain value, so copying one makes a bookmark: reading from the copy leaves the
  // original where it was. The counting passes and the narrowed views of one unit or one header
  // depend on this. START stays at the section's beginning in such copies, which keeps the offsets
  // in messages relative to the section.
  const char* name;
  const unsigned char* start;
  const unsigned char* buf;
  // Bytes that may still be read from BUF. It can be less than what remains of the section,
  // because callers lower it to the length of one unit or header; the checks then stop at that
  // end.
  size_t left;
  int is_bigendian;
  stackwalk_error_callback error_callback;
  void* data;
  // Limits the underflow message to one per reader. A copy takes the flag along, so a copy made
  // after the report stays quiet as well.
  int reported_underflow;
  int failed;  // a reader error other than a LEB128 overflow was seen
};

// The position is that of the next unread byte, so a bad value is reported just past itself: a
// two-byte version at offset 4 gives "at 6".
void reader_error(dwarf_reader* r, const char* msg) {
  char text[200];
  snprintf(text, sizeof text, "%s in %s at %d", msg, r->name, static_cast<int>(r->buf - r->start));
  r->error_callback(r->data, text, 0);
  r->failed = 1;
}

// Checks without moving. A shortage marks the reader failed even when the message was already
// given, so callers may do several reads in a row and test FAILED once at the end.
bool require(dwarf_reader* r, size_t count) {
  if (count <= r->left) return true;
  if (!r->reported_underflow) {
    reader_error(r, "DWARF underflow");
    r->reported_underflow = 1;
  }
  r->failed = 1;
  return false;
}

bool advance(dwarf_reader* r, size_t count) {
  if (!require(r, count)) return false;
  r->buf += count;
  r->left -= count;
  return true;
}

// P is taken before advancing, since advance moves BUF past the value. The loop places bytes from
// least to most significant: the bytes 12 34 (hex) give 0x3412 in little-endian order and 0x1234
// in big-endian order. A short read yields 0, which callers can tell from a real 0 by FAILED
// alone.
uint64_t read_fixed(dwarf_reader* r, int width) {
  const unsigned char* p = r->buf;
  if (!advance(r, static_cast<size_t>(width))) return 0;
  uint64_t v = 0;
  for (int i = 0; i < width; ++i) v |= static_cast<uint64_t>(p[r->is_bigendian ? width - 1 - i : i]) << (8 * i);
  return v;
}

unsigned read_byte(dwarf_reader* r) { return static_cast<unsigned>(read_fixed(r, 1)); }
int read_sbyte(dwarf_reader* r) { return static_cast<signed char>(read_fixed(r, 1)); }
uint16_t read_u16(dwarf_reader* r) { return static_cast<uint16_t>(read_fixed(r, 2)); }
uint32_t read_u32(dwarf_reader* r) { return static_cast<uint32_t>(read_fixed(r, 4)); }
uint64_t read_u64(dwarf_reader* r) { return read_fixed(r, 8); }
uint64_t read_offset(dwarf_reader* r, int is_dwarf64) { return is_dwarf64 ? read_u64(r) : read_u32(r); }

// The width comes from the unit header, which is not checked when it is read. An impossible width
// is first noticed here, at the first address, and fails the reader.
uint64_t read_address(dwarf_reader* r, int addrsize) {
  switch (addrsize) {
    case 1:
    case 2:
    case 4:
    case 8:
      return read_fixed(r, addrsize);
    default:
      reader_error(r, "unrecognized address size");
      return 0;
  }
}

// Seven bits per byte, lowest group first, with the top bit set on every byte but the last. The
// bytes 0x80 0x02 give 0 | (2 << 7) = 256.
uint64_t read_uleb128(dwarf_reader* r) {
  uint64_t value = 0;
  unsigned shift = 0;
  bool overflow = false;
  for (;;) {
    if (!require(r, 1)) return 0;
    unsigned b = *r->buf;
    advance(r, 1);
    // A shift of 64 or more would be undefined, so further groups are dropped. The loop still
    // consumes them up to the final byte, which leaves the reader at the start of the next field.
    // The overflow is reported once and does not set FAILED, so parsing goes on.
    if (shift < 64)
      value |= static_cast<uint64_t>(b & 0x7f) << shift;
    else if (!overflow) {
      char text[200];
      snprintf(text, sizeof text, "%s in %s at %d", "LEB128 overflows uint64_t", r->name,
               static_cast<int>(r->buf - r->start));
      r->error_callback(r->data, text, 0);
      overflow = true;
    }
    shift += 7;
    if ((b & 0x80) == 0) break;
  }
  return value;
}

int64_t read_sleb128(dwarf_reader* r) {
  uint64_t value = 0;
  unsigned shift = 0;
  bool overflow = false;
  unsigned b;
  for (;;) {
    if (!require(r, 1)) return 0;
    b = *r->buf;
    advance(r, 1);
    if (shift < 64)
      value |= static_cast<uint64_t>(b & 0x7f) << shift;
    else if (!overflow) {
      char text[200];
      snprintf(text, sizeof text, "%s in %s at %d", "signed LEB128 overflows uint64_t", r->name,
               static_cast<int>(r->buf - r->start));
      r->error_callback(r->data, text, 0);
      overflow = true;
    }
    shift += 7;
    if ((b & 0x80) == 0) break;
  }
  // Bit 0x40 of the last byte is the sign and is copied into the bits above those read. The single
  // byte 0x7f gives 0x7f with SHIFT 7, and or-ing in ~0 << 7 makes it -1. With SHIFT at 64 or more
  // there is nothing left to fill and the shift would be undefined.
  if ((b & 0x40) != 0 && shift < 64) value |= ~static_cast<uint64_t>(0) << shift;
  return static_cast<int64_t>(value);
}

// A NUL-terminated string in place; null (and an underflow) when the
// section ends before the terminator.
const char* read_string(dwarf_reader* r) {
  // The search is bounded by LEFT, so a string may not run past the current unit or header. Asking
  // for LEFT + 1 bytes on failure cannot succeed and so produces the usual underflow report. The
  // result points into the section, which must outlive every name taken from it.
  const void* end = memchr(r->buf, 0, r->left);
  if (end == nullptr) {
    require(r, r->left + 1);
    return nullptr;
  }
  const char* s = reinterpret_cast<const char*>(r->buf);
  advance(r, static_cast<size_t>(static_cast<const unsigned char*>(end) - r->buf) + 1);
  return s;
}

// OFFSET must not exceed SIZE, or the remaining length would wrap around to a huge number. Callers
// compare the offset with the section size first.
dwarf_reader make_reader(const char* name, const unsigned char* start, size_t size, size_t offset, int big,
                         stackwalk_error_callback error_callback, void* data) {
  return dwarf_reader{name, start, start + offset, size - offset, big, error_callback, data, 0, 0};
}

// ---------------------------------------------------------------------------
// Attributes.

enum attr_kind {
  // The kind tells how a value may be used, whatever form encoded it. Users test it before they
  // read the union, so an attribute in an unexpected form is ignored rather than misread.
  attr_none,
  attr_address,
  attr_unsigned,
  attr_signed,
  attr_string,
  // Unit references count from the first byte of the unit's header, info references from the start
  // of .debug_info. Only the former are followed when names are resolved.
  attr_ref_unit,
  attr_ref_info,
  attr_ref_section,
  attr_ref_type,
  attr_block,
  attr_expr,
};

// KIND selects the valid union member. Blocks and expressions are skipped, not stored; their value
// stays 0.
struct attr_value {
  attr_kind kind;
  union {
    uint64_t uint;
    int64_t sint;
    const char* string;
  } u;
};

// Borrowed pointers: nothing is copied, and file and function names point straight into these
// bytes. The sections must stay mapped as long as lookups may happen.
struct dwarf_sections {
  const unsigned char* info;
  size_t info_size;
  const unsigned char* line;
  size_t line_size;
  const unsigned char* ranges;
  size_t ranges_size;
  const unsigned char* str;
  size_t str_size;
};

// Consumes exactly the bytes of one value, even when the caller has no use for it, because the
// next attribute starts where this one ends. It also returns false if the reader had failed
// earlier.
bool read_attribute(int form, dwarf_reader* r, int is_dwarf64, int version, int addrsize,
                    const dwarf_sections& sections, attr_value* val) {
  // An indirect form names the real one; reading them in a loop keeps a
  // long chain of them off the stack.
  while (form == DW_FORM_indirect) {
    uint64_t f = read_uleb128(r);
    if (r->failed) return false;
    // A number too large for an int becomes -1, which matches no form and ends in the error of the
    // default case.
    form = f > 0x7fffffff ? -1 : static_cast<int>(f);
  }
  val->u.uint = 0;
  switch (form) {
    case DW_FORM_addr:
      val->kind = attr_address;
      val->u.uint = read_address(r, addrsize);
      break;
    case DW_FORM_block2:
      val->kind = attr_block;
      // A failed length read returns 0, and advancing by 0 succeeds, so the result of advance
      // alone would hide the failure; FAILED is tested too.
      return advance(r, read_u16(r)) && !r->failed;
    case DW_FORM_block4:
      val->kind = attr_block;
      return advance(r, read_u32(r)) && !r->failed;
    case DW_FORM_data2:
      val->kind = attr_unsigned;
      val->u.uint = read_u16(r);
      break;
    case DW_FORM_data4:
      val->kind = attr_unsigned;
      val->u.uint = read_u32(r);
      break;
    case DW_FORM_data8:
      val->kind = attr_unsigned;
      val->u.uint = read_u64(r);
      break;
    case DW_FORM_string:
      val->kind = attr_string;
      val->u.string = read_string(r);
      break;
    case DW_FORM_block: {
      val->kind = attr_block;
      uint64_t len = read_uleb128(r);
      return !r->failed && advance(r, len);
    }
    case DW_FORM_block1:
      val->kind = attr_block;
      return advance(r, read_byte(r)) && !r->failed;
    case DW_FORM_data1:
    case DW_FORM_flag:
      val->kind = attr_unsigned;
      val->u.uint = read_byte(r);
      break;
    case DW_FORM_sdata:
      val->kind = attr_signed;
      val->u.sint = read_sleb128(r);
      break;
    case DW_FORM_strp: {
      uint64_t offset = read_offset(r, is_dwarf64);
      if (r->failed) return false;
      // An empty section has size 0, so every offset is refused here before the section pointer is
      // used.
      if (offset >= sections.str_size) {
        reader_error(r, "DW_FORM_strp out of range");
        return false;
      }
      // The string must end inside the section.
      if (memchr(sections.str + offset, 0, sections.str_size - offset) == nullptr) {
        reader_error(r, "DW_FORM_strp out of range");
        return false;
      }
      val->kind = attr_string;
      val->u.string = reinterpret_cast<const char*>(sections.str + offset);
      break;
    }
    case DW_FORM_udata:
      val->kind = attr_unsigned;
      val->u.uint = read_uleb128(r);
      break;
    case DW_FORM_ref_addr:
      val->kind = attr_ref_info;
      // In version 2 this form has the size of an address; from version 3 on it has the size of an
      // offset in the unit's 32- or 64-bit format. Using the wrong width would misplace everything
      // after it.
      val->u.uint = version == 2 ? read_address(r, addrsize) : read_offset(r, is_dwarf64);
      break;
    case DW_FORM_ref1:
      val->kind = attr_ref_unit;
      val->u.uint = read_byte(r);
      break;
    case DW_FORM_ref2:
      val->kind = attr_ref_unit;
      val->u.uint = read_u16(r);
      break;
    case DW_FORM_ref4:
      val->kind = attr_ref_unit;
      val->u.uint = read_u32(r);
      break;
    case DW_FORM_ref8:
      val->kind = attr_ref_unit;
      val->u.uint = read_u64(r);
      break;
    case DW_FORM_ref_udata:
      val->kind = attr_ref_unit;
      val->u.uint = read_uleb128(r);
      break;
    case DW_FORM_sec_offset:
      val->kind = attr_ref_section;
      val->u.uint = read_offset(r, is_dwarf64);
      break;
    case DW_FORM_exprloc: {
      val->kind = attr_expr;
      uint64_t len = read_uleb128(r);
      return !r->failed && advance(r, len);
    }
    case DW_FORM_flag_present:
      // The form's presence is the value: no byte is read.
      val->kind = attr_unsigned;
      val->u.uint = 1;
      break;
    case DW_FORM_ref_sig8:
      val->kind = attr_ref_type;
      val->u.uint = read_u64(r);
      break;
    case DW_FORM_GNU_addr_index:
    case DW_FORM_GNU_str_index:
      val->kind = attr_ref_section;
      // The index is consumed but not resolved. Since the kind is neither a string nor an address,
      // a name or low pc in such a form counts as missing.
      val->u.uint = read_uleb128(r);
      break;
    case DW_FORM_GNU_ref_alt:
    case DW_FORM_GNU_strp_alt:
      val->kind = attr_ref_section;
      val->u.uint = read_offset(r, is_dwarf64);
      break;
    default:
      // The length of an unknown form is unknown too, so there is no way to step over it and the
      // rest of the unit cannot be read.
      reader_error(r, "unrecognized DWARF form");
      return false;
  }
  return !r->failed;
}

// ---------------------------------------------------------------------------
// Abbreviations.

struct abbrev_attr {
  int name;
  int form;
};

// One DIE layout: the tag, whether children follow, and the attribute list that tells how to
// decode the DIE's bytes. ATTRS is a separate allocation, null when NUM_ATTRS is 0.
struct abbrev_entry {
  uint64_t code;
  int tag;
  int has_children;
  size_t num_attrs;
  abbrev_attr* attrs;
};

struct abbrev_table {
  size_t count;
  abbrev_entry* entries;
};

// Works on a partly filled table, because entries are zeroed before they are read. Clearing the
// table afterwards makes a second call harmless to the entries: dwarf_add calls this again for the
// same unit when read_abbrevs has failed.
void free_abbrevs(stackwalk_state* state, abbrev_table* table, stackwalk_error_callback error_callback, void* data) {
  for (size_t i = 0; i < table->count; ++i)
    stackwalk_free(state, table->entries[i].attrs, table->entries[i].num_attrs * sizeof(abbrev_attr), error_callback,
                   data);
  stackwalk_free(state, table->entries, table->count * sizeof(abbrev_entry), error_callback, data);
  table->count = 0;
  table->entries = nullptr;
}

int abbrev_compare(const void* a, const void* b) {
  auto* x = static_cast<const abbrev_entry*>(a);
  auto* y = static_cast<const abbrev_entry*>(b);
  return x->code < y->code ? -1 : x->code > y->code ? 1 : 0;
}

// Maps a value that does not fit to -1, which equals none of the DWARF constants it is compared
// with. A huge tag or attribute name is thus treated as an unknown one.
int to_int(uint64_t v) { return v > 0x7fffffff ? -1 : static_cast<int>(v); }

// Reads the table twice: once to count the entries, then to fill an array of exactly that size.
// Within the second pass each attribute list is again counted before it is stored. On failure the
// table is left empty.
bool read_abbrevs(stackwalk_state* state, uint64_t offset, const unsigned char* abbrev, size_t abbrev_size, int big,
                  stackwalk_error_callback error_callback, void* data, abbrev_table* table) {
  table->count = 0;
  table->entries = nullptr;
  if (offset >= abbrev_size) {
    error_callback(data, "abbrev offset out of range", 0);
    return false;
  }
  dwarf_reader count_reader = make_reader(".debug_abbrev", abbrev, abbrev_size, offset, big, error_callback, data);
  size_t count = 0;
  for (;;) {
    // The table ends at code 0 or at the end of the section. A failed read also returns 0, so the
    // check after the loop separates a damaged table from a finished one.
    if (count_reader.left == 0 || read_uleb128(&count_reader) == 0) break;
    ++count;
    read_uleb128(&count_reader);
    read_byte(&count_reader);
    for (;;) {
      uint64_t name = read_uleb128(&count_reader);
      uint64_t form = read_uleb128(&count_reader);
      // The list ends with a pair of zeros; a zero in just one half does not end it. Testing
      // FAILED as well stops the loop at a truncated list.
      if (count_reader.failed || (name == 0 && form == 0)) break;
    }
    if (count_reader.failed) return false;
  }
  if (count_reader.failed) return false;
  if (count == 0) return true;

  table->entries =
      static_cast<abbrev_entry*>(stackwalk_alloc(state, count * sizeof(abbrev_entry), error_callback, data));
  if (table->entries == nullptr) return false;
  memset(table->entries, 0, count * sizeof(abbrev_entry));
  // Set only once the entries are zeroed, since free_abbrevs walks COUNT entries and reads their
  // pointers.
  table->count = count;

  dwarf_reader r = make_reader(".debug_abbrev", abbrev, abbrev_size, offset, big, error_callback, data);
  for (size_t i = 0; i < count; ++i) {
    abbrev_entry& e = table->entries[i];
    e.code = read_uleb128(&r);
    e.tag = to_int(read_uleb128(&r));
    e.has_children = static_cast<int>(read_byte(&r));
    // A bookmark at the first attribute: R runs on to count the pairs and find the next entry,
    // then this copy reads the same pairs into the array. Those bytes have been checked by then,
    // so the second reading cannot run short.
    dwarf_reader attrs_start = r;
    size_t num = 0;
    for (;;) {
      uint64_t name = read_uleb128(&r);
      uint64_t form = read_uleb128(&r);
      if (r.failed || (name == 0 && form == 0)) break;
      ++num;
    }
    if (r.failed) {
      free_abbrevs(state, table, error_callback, data);
      return false;
    }
    if (num != 0) {
      e.attrs = static_cast<abbrev_attr*>(stackwalk_alloc(state, num * sizeof(abbrev_attr), error_callback, data));
      if (e.attrs == nullptr) {
        free_abbrevs(state, table, error_callback, data);
        return false;
      }
      // Stored after the allocation succeeded, so an entry with null ATTRS keeps a count of 0 and
      // is freed with matching sizes.
      e.num_attrs = num;
      for (size_t j = 0; j < num; ++j) {
        e.attrs[j].name = to_int(read_uleb128(&attrs_start));
        e.attrs[j].form = to_int(read_uleb128(&attrs_start));
      }
    }
  }
  // lookup_abbrev needs ascending codes, both for its direct index and for its binary search; the
  // section may list them in another order.
  stackwalk_sort(table->entries, count, sizeof(abbrev_entry), abbrev_compare);
  return true;
}

// With codes 1, 2, 3, code 2 is found at index 1 at once. With gaps, such as 1, 5, 9, code 5
// misses the direct index and goes to the binary search. Code 0 would wrap to the largest number
// and fail the first test, but callers treat 0 as the end of a level and do not ask for it.
const abbrev_entry* lookup_abbrev(const abbrev_table* table, uint64_t code, stackwalk_error_callback error_callback,
                                  void* data) {
  // Codes are usually dense from 1.
  if (code - 1 < table->count && table->entries[code - 1].code == code) return &table->entries[code - 1];
  size_t low = 0, high = table->count;
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    if (table->entries[mid].code == code) return &table->entries[mid];
    if (table->entries[mid].code < code)
      low = mid + 1;
    else
      high = mid;
  }
  error_callback(data, "invalid abbreviation code", 0);
  return nullptr;
}

// ---------------------------------------------------------------------------
// Units, lines and functions.

struct line_row {
  // A row holds from its pc up to the pc of the next row in sorted order; no end is stored.
  uintptr_t pc;
  const char* filename;
  int lineno;
  // Order of emission, used to break ties. Among rows with the same pc the lookup picks the last
  // one in sorted order, which is then the one the line program emitted last.
  int idx;
};

struct dwarf_function;

// One half-open stretch [low, high) of a function. A function with several stretches has several
// entries that point to the same dwarf_function.
struct function_range {
  uint64_t low, high;
  dwarf_function* function;
};

// Kept only when it has a name and at least one range. RANGES lists the functions nested or
// inlined in this one, which in turn hold their own; report_inlined descends through these lists.
struct dwarf_function {
  const char* name;
  // The place of the call for an inlined function. It becomes the position reported for the
  // enclosing function, not for this one.
  const char* caller_filename;
  int caller_lineno;
  function_range* ranges;
  size_t ranges_count;
};

// Filled in two steps. dwarf_add sets the header values, abbreviations and names; the lines and
// functions stay null until the first lookup in the unit. In a threaded state those late fields
// are read and written through stackwalk_load and stackwalk_store.
struct dwarf_unit {
  const unsigned char* unit_data;
  size_t unit_data_len;
  // Length of the unit header. References count from the header while UNIT_DATA starts after it,
  // so this is subtracted: 4 + 2 + 4 + 1 = 11 bytes in the 32-bit format, 12 + 2 + 8 + 1 = 23 in
  // the 64-bit one.
  size_t unit_data_offset;
  int version;
  int is_dwarf64;
  int addrsize;
  uint64_t lineoff;
  const char* filename;
  const char* comp_dir;
  const char* abs_filename;
  abbrev_table abbrevs;
  // Null means not read yet, failed_lines means the reading failed, and anything else is a sorted
  // table with one closing row after its LINES_COUNT rows.
  line_row* lines;
  size_t lines_count;
  function_range* function_ranges;
  size_t function_ranges_count;
};

struct unit_range {
  uint64_t low, high;
  dwarf_unit* unit;
};

// A growable array of records of one type.
struct counted_vector {
  stackwalk_vector vec;
  size_t count;
};

}  // namespace

// One added object, linked into the state's list. The unit ranges are sorted before the object is
// linked and are not changed afterwards, so lookups search them without a lock.
struct dwarf_data {
  dwarf_data* next;
  uintptr_t base_address;
  unit_range* ranges;
  size_t ranges_count;
  dwarf_sections sections;
  int is_bigendian;
  // Vector for function ranges, reused from unit to unit when the state is not threaded. Threaded
  // lookups do not touch it.
  counted_vector fvec;
};

namespace {

// A mark, not a table: it must be compared with before LINES is indexed. Because it differs from
// null, a unit that failed is not read again and its error is not repeated.
line_row* const failed_lines = reinterpret_cast<line_row*>(static_cast<uintptr_t>(-1));

template <typename T>
T* at(counted_vector& v, size_t i) {
  return static_cast<T*>(v.vec.base) + i;
}

// These overloads give add_range one way to reach the owner, whose field has a different name and
// type in the two range structs.
const void* owner_of(const unit_range& r) { return r.unit; }
const void* owner_of(const function_range& r) { return r.function; }
void set_owner(unit_range& r, dwarf_unit* u) { r.unit = u; }
void set_owner(function_range& r, dwarf_function* f) { r.function = f; }

// Adds a range to a vector of unit or function ranges, merged into the
// previous entry of the same owner when the two touch.
template <typename Range, typename Owner>
bool add_range(stackwalk_state* state, uint64_t low, uint64_t high, Owner* owner,
               stackwalk_error_callback error_callback, void* data, counted_vector* v) {
  // Only the newest entry is compared, which is enough because the ranges of one owner arrive
  // together. With [0x1000, 0x1080) stored, a following [0x1080, 0x10a0) of the same owner extends
  // it to [0x1000, 0x10a0). A gap of a single byte is closed as well.
  if (v->count > 0) {
    Range* last = at<Range>(*v, v->count - 1);
    if (owner_of(*last) == owner && (low == last->high || low == last->high + 1)) {
      if (high > last->high) last->high = high;
      return true;
    }
  }
  auto* slot = static_cast<Range*>(stackwalk_vector_grow(state, sizeof(Range), error_callback, data, &v->vec));
  if (slot == nullptr) return false;
  slot->low = low;
  slot->high = high;
  set_owner(*slot, owner);
  ++v->count;
  return true;
}

// Collects the address attributes of one DIE, which may come in any order, so that for_each_range
// can judge them together once the whole DIE is read.
struct pc_attrs {
  uint64_t lowpc = 0, highpc = 0, ranges = 0;
  bool have_lowpc = false, have_highpc = false, highpc_is_relative = false, have_ranges = false;

  void note(int name, const attr_value& val) {
    switch (name) {
      case DW_AT_low_pc:
        if (val.kind == attr_address) {
          lowpc = val.u.uint;
          have_lowpc = true;
        }
        break;
      case DW_AT_high_pc:
        if (val.kind == attr_address) {
          highpc = val.u.uint;
          have_highpc = true;
        } else if (val.kind == attr_unsigned) {
          // A high pc given as a plain number is a size, not an address. It is kept as it is,
          // because the low pc it counts from may not have been read yet.
          highpc = val.u.uint;
          have_highpc = true;
          highpc_is_relative = true;
        }
        break;
      case DW_AT_ranges:
        if (val.kind == attr_unsigned || val.kind == attr_ref_section) {
          ranges = val.u.uint;
          have_ranges = true;
        }
        break;
      default:
        break;
    }
  }
};

// The largest address of this width, e.g. 0xffffffff for 4 bytes. Eight bytes are handled apart
// because shifting by 64 is undefined.
uint64_t max_address(int addrsize) {
  return addrsize >= 8 ? ~static_cast<uint64_t>(0) : (static_cast<uint64_t>(1) << (addrsize * 8)) - 1;
}

// Calls ADD for every range of a DIE; false after a reported failure.
template <typename Add>
bool for_each_range(const dwarf_data* dd, const dwarf_unit* u, const pc_attrs& pa, uint64_t base,
                    const char* out_of_range, stackwalk_error_callback error_callback, void* data, Add add) {
  // A range list takes precedence over a low/high pair. A DIE with neither is no error: ADD is not
  // called and the result is true.
  if (pa.have_ranges) {
    if (pa.ranges >= dd->sections.ranges_size) {
      error_callback(data, out_of_range, 0);
      return false;
    }
    dwarf_reader r = make_reader(".debug_ranges", dd->sections.ranges, dd->sections.ranges_size, pa.ranges,
                                 dd->is_bigendian, error_callback, data);
    uint64_t top = max_address(u->addrsize);
    for (;;) {
      uint64_t low = read_address(&r, u->addrsize);
      uint64_t high = read_address(&r, u->addrsize);
      if (r.failed) return false;
      if (low == 0 && high == 0) break;
      // An entry whose first half is the largest address is no range but sets a new base. With
      // base 0x1000 the pair 0x80, 0xa0 gives [0x1080, 0x10a0); after an entry that sets the base
      // to B, later pairs count from B. The object's load address is added on top in both cases.
      if (low == top) {
        base = high;
        continue;
      }
      if (!add(base + low + dd->base_address, base + high + dd->base_address)) return false;
    }
    return true;
  }
  if (pa.have_lowpc && pa.have_highpc) {
    // Low pc 0x1000 with the size 0x100 gives [0x1000, 0x1100); a high pc of address form is used
    // unchanged.
    uint64_t high = pa.highpc_is_relative ? pa.lowpc + pa.highpc : pa.highpc;
    return add(pa.lowpc + dd->base_address, high + dd->base_address);
  }
  return true;
}

// Walks a unit's DIEs for its address ranges (the unit's own, else those of
// its subprograms). Iterative: only the nesting depth is needed.
bool find_unit_ranges(stackwalk_state* state, const dwarf_data* dd, dwarf_unit* u, dwarf_reader* r,
                      stackwalk_error_callback error_callback, void* data, counted_vector* addrs) {
  int depth = 0;
  uint64_t unit_base = 0;
  while (r->left > 0) {
    uint64_t code = read_uleb128(r);
    if (r->failed) return false;
    if (code == 0) {
      // A null entry closes one level of children. With no level open it ends the unit, and what
      // follows is left unread.
      if (depth == 0) return true;
      --depth;
      continue;
    }
    const abbrev_entry* ab = lookup_abbrev(&u->abbrevs, code, error_callback, data);
    if (ab == nullptr) return false;
    pc_attrs pa;
    for (size_t i = 0; i < ab->num_attrs; ++i) {
      attr_value val;
      if (!read_attribute(ab->attrs[i].form, r, u->is_dwarf64, u->version, u->addrsize, dd->sections, &val))
        return false;
      pa.note(ab->attrs[i].name, val);
      // These attributes are kept for the later line table reading. FILENAME and COMP_DIR point
      // into the sections.
      if (ab->tag == DW_TAG_compile_unit) {
        switch (ab->attrs[i].name) {
          case DW_AT_name:
            if (val.kind == attr_string) u->filename = val.u.string;
            break;
          case DW_AT_comp_dir:
            if (val.kind == attr_string) u->comp_dir = val.u.string;
            break;
          case DW_AT_stmt_list:
            if (val.kind == attr_unsigned || val.kind == attr_ref_section) u->lineoff = val.u.uint;
            break;
          default:
            break;
        }
      }
    }
    if (ab->tag == DW_TAG_compile_unit && pa.have_lowpc) unit_base = pa.lowpc;
    if (ab->tag == DW_TAG_compile_unit || ab->tag == DW_TAG_subprogram) {
      size_t before = addrs->count;
      // Range list entries count from the DIE's own low pc when it has one, otherwise from that of
      // the compile unit, which was read earlier as the parent.
      uint64_t base = pa.have_lowpc ? pa.lowpc : unit_base;
      bool ok = for_each_range(dd, u, pa, base, "ranges offset out of range", error_callback, data,
                               [&](uint64_t low, uint64_t high) {
                                 return add_range<unit_range>(state, low, high, u, error_callback, data, addrs);
                               });
      if (!ok) return false;
      // The unit's own ranges suffice, so its children are not walked when the object is added.
      // Without them the walk goes on and gathers the ranges of the subprograms.
      if (ab->tag == DW_TAG_compile_unit && addrs->count > before) return true;
    }
    if (ab->has_children) ++depth;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Line tables.

struct line_header {
  // The decoded header of a line program. It outlives the run of the program, because call sites
  // name their files by index into FILENAMES.
  int version;
  unsigned min_insn_len;
  unsigned max_ops_per_insn;
  int line_base;
  unsigned line_range;
  unsigned opcode_base;
  // Points into the section; entry OP - 1 is the operand count of standard opcode OP, for opcodes
  // 1 to OPCODE_BASE - 1.
  const unsigned char* opcode_lengths;
  size_t dirs_count;
  const char** dirs;
  size_t filenames_count;
  const char** filenames;
};

// Frees the two arrays but not the strings in them: rows and functions keep pointing at those
// names after the header is gone.
void free_line_header(stackwalk_state* state, line_header* hdr, stackwalk_error_callback error_callback, void* data) {
  stackwalk_free(state, hdr->dirs, hdr->dirs_count * sizeof(const char*), error_callback, data);
  stackwalk_free(state, hdr->filenames, hdr->filenames_count * sizeof(const char*), error_callback, data);
  hdr->dirs = nullptr;
  hdr->filenames = nullptr;
}

// DIR "/" NAME in new memory, or null after a reported failure.
const char* join_path(stackwalk_state* state, const char* dir, const char* name,
                      stackwalk_error_callback error_callback, void* data) {
  size_t dir_len = strlen(dir), name_len = strlen(name);
  auto* s = static_cast<char*>(stackwalk_alloc(state, dir_len + name_len + 2, error_callback, data));
  if (s == nullptr) return nullptr;
  memcpy(s, dir, dir_len);
  s[dir_len] = '/';
  memcpy(s + dir_len + 1, name, name_len + 1);
  return s;
}

// The full name of a file entry, or null after a reported failure.
const char* file_entry_name(stackwalk_state* state, const dwarf_unit* u, const line_header* hdr, const char* name,
                            uint64_t dir_index, dwarf_reader* r, const char* bad_index) {
  // Directory indexes count from 1, and 0 stands for the compilation directory. In the test
  // sections "a.c" with index 0 becomes "/src/a.c", while "b.h" with index 1 becomes "inc/b.h": a
  // listed directory is used as written, without the compilation directory in front. The result is
  // either NAME itself in the section or new memory.
  if (name[0] == '/') return name;
  const char* dir;
  if (dir_index == 0) {
    if (u->comp_dir == nullptr) return name;
    dir = u->comp_dir;
  } else if (dir_index - 1 < hdr->dirs_count) {
    dir = hdr->dirs[dir_index - 1];
  } else {
    reader_error(r, bad_index);
    return nullptr;
  }
  return join_path(state, dir, name, r->error_callback, r->data);
}

bool read_line_header(stackwalk_state* state, const dwarf_unit* u, int is_dwarf64, dwarf_reader* r, line_header* hdr) {
  hdr->version = read_u16(r);
  if (r->failed) return false;
  if (hdr->version < 2 || hdr->version > 4) {
    reader_error(r, "unsupported line number version");
    return false;
  }
  uint64_t header_length = read_offset(r, is_dwarf64);
  if (r->failed || !require(r, header_length)) return false;
  // H reads the header within its stated length while R jumps straight to the program behind it.
  // Header bytes that are not understood are skipped this way, and a header that overruns its
  // length fails instead of eating into the program.
  dwarf_reader h = *r;
  h.left = header_length;
  advance(r, header_length);

  hdr->min_insn_len = read_byte(&h);
  // The field exists from version 4 on. Reading it in an older table would shift every later field
  // by one byte.
  hdr->max_ops_per_insn = hdr->version < 4 ? 1 : read_byte(&h);
  read_byte(&h);  // default is_stmt
  hdr->line_base = read_sbyte(&h);
  hdr->line_range = read_byte(&h);
  hdr->opcode_base = read_byte(&h);
  hdr->opcode_lengths = h.buf;
  // The lengths array has one entry fewer than OPCODE_BASE, as opcode 0 has none. With a base of 0
  // the subtraction would wrap, hence the test.
  if (hdr->opcode_base > 1 && !advance(&h, hdr->opcode_base - 1)) return false;
  if (h.failed) return false;

  // Directories: counted, then collected.
  dwarf_reader count = h;
  size_t dirs = 0;
  for (;;) {
    const char* s = read_string(&count);
    if (s == nullptr) return false;
    if (*s == '\0') break;
    ++dirs;
  }
  if (dirs != 0) {
    hdr->dirs = static_cast<const char**>(stackwalk_alloc(state, dirs * sizeof(const char*), h.error_callback, h.data));
    if (hdr->dirs == nullptr) return false;
    hdr->dirs_count = dirs;
  }
  for (size_t i = 0; i < dirs; ++i) hdr->dirs[i] = read_string(&h);
  // Steps over the empty string that ends the directory list, so that H stands at the first file
  // entry.
  read_string(&h);

  count = h;
  size_t files = 0;
  for (;;) {
    const char* s = read_string(&count);
    if (s == nullptr) return false;
    if (*s == '\0') break;
    read_uleb128(&count);
    read_uleb128(&count);
    read_uleb128(&count);
    if (count.failed) return false;
    ++files;
  }
  if (files != 0) {
    hdr->filenames =
        static_cast<const char**>(stackwalk_alloc(state, files * sizeof(const char*), h.error_callback, h.data));
    if (hdr->filenames == nullptr) return false;
    hdr->filenames_count = files;
  }
  for (size_t i = 0; i < files; ++i) {
    const char* name = read_string(&h);
    uint64_t dir_index = read_uleb128(&h);
    read_uleb128(&h);
    read_uleb128(&h);
    if (h.failed) return false;
    // Needs the directories, which is why they are collected before the files. Names are completed
    // here once, so rows can share the pointer.
    hdr->filenames[i] =
        file_entry_name(state, u, hdr, name, dir_index, &h, "invalid directory index in line number program header");
    if (hdr->filenames[i] == nullptr) return false;
  }
  return true;
}

// Equal pcs are ordered by IDX, which keeps the result independent of whether the sort is stable;
// lookups rely on this order.
int line_row_compare(const void* a, const void* b) {
  auto* x = static_cast<const line_row*>(a);
  auto* y = static_cast<const line_row*>(b);
  if (x->pc != y->pc) return x->pc < y->pc ? -1 : 1;
  return x->idx < y->idx ? -1 : x->idx > y->idx ? 1 : 0;
}

// A quotient or remainder whose divisor is 0 counts as 0 and the dividend.
uint64_t divide(uint64_t a, uint64_t b) { return b == 0 ? 0 : a / b; }
uint64_t remainder_of(uint64_t a, uint64_t b) { return b == 0 ? a : a % b; }

// Drops a row that repeats the previous one exactly. File names are compared by pointer, which
// works because rows naming the same table entry share one string.
bool add_line(stackwalk_state* state, const dwarf_data* dd, uint64_t address, const char* filename, int lineno,
              stackwalk_error_callback error_callback, void* data, counted_vector* v) {
  uintptr_t pc = static_cast<uintptr_t>(address + dd->base_address);
  if (v->count > 0) {
    line_row* last = at<line_row>(*v, v->count - 1);
    if (last->pc == pc && last->filename == filename && last->lineno == lineno) return true;
  }
  auto* row = static_cast<line_row*>(stackwalk_vector_grow(state, sizeof(line_row), error_callback, data, &v->vec));
  if (row == nullptr) return false;
  row->pc = pc;
  row->filename = filename;
  row->lineno = lineno;
  row->idx = static_cast<int>(v->count);
  ++v->count;
  return true;
}

// Runs the state machine of one unit and appends a row for each special or copy opcode. Errors
// inside an operand read are caught by the check at the end of each round, before the next opcode
// is decoded.
bool run_line_program(stackwalk_state* state, const dwarf_data* dd, const dwarf_unit* u, const line_header* hdr,
                      dwarf_reader* r, counted_vector* v) {
  const char* first_file = hdr->filenames_count > 0 ? hdr->filenames[0] : "";
  uint64_t address = 0, op_index = 0;
  int lineno = 1;
  const char* filename = first_file;
  // Moves by operations, of which one instruction may hold several. With 4 per instruction, index
  // 3 and an advance of 2 make 5: one instruction further, index 1. With 1 per instruction the
  // index stays 0 and the advance is a plain count of instructions.
  auto advance_ops = [&](uint64_t operation_advance) {
    address += hdr->min_insn_len * divide(op_index + operation_advance, hdr->max_ops_per_insn);
    op_index = remainder_of(op_index + operation_advance, hdr->max_ops_per_insn);
  };

  while (r->left > 0) {
    unsigned op = read_byte(r);
    if (op >= hdr->opcode_base) {
      // A special opcode packs both advances and emits a row. With base 13, line base -5 and line
      // range 14, opcode 46 gives 33: the address moves by 33 / 14 = 2 and the line by -5 + 33 %
      // 14 = 0.
      unsigned adjusted = op - hdr->opcode_base;
      advance_ops(divide(adjusted, hdr->line_range));
      lineno += hdr->line_base + static_cast<int>(remainder_of(adjusted, hdr->line_range));
      if (!add_line(state, dd, address, filename, lineno, r->error_callback, r->data, v)) return false;
    } else if (op == 0) {
      uint64_t len = read_uleb128(r);
      if (r->failed) return false;
      unsigned sub = read_byte(r);
      switch (sub) {
        case DW_LNE_end_sequence:
          // Back to the starting registers for the next sequence. No row is added, so the last row
          // reaches up to the next higher pc in the table.
          address = 0;
          op_index = 0;
          lineno = 1;
          filename = first_file;
          break;
        case DW_LNE_set_address:
          address = read_address(r, u->addrsize);
          break;
        case DW_LNE_define_file: {
          const char* name = read_string(r);
          uint64_t dir_index = read_uleb128(r);
          read_uleb128(r);
          read_uleb128(r);
          if (r->failed) return false;
          filename =
              file_entry_name(state, u, hdr, name, dir_index, r, "invalid directory index in line number program");
          if (filename == nullptr) return false;
          break;
        }
        case DW_LNE_set_discriminator:
          read_uleb128(r);
          break;
        default:
          // LEN includes the sub-opcode byte already read, so one byte less is skipped. A length
          // of 0 would wrap in the subtraction and ends the program instead.
          if (len == 0 || !advance(r, len - 1)) return false;
          break;
      }
    } else {
      switch (op) {
        case DW_LNS_copy:
          if (!add_line(state, dd, address, filename, lineno, r->error_callback, r->data, v)) return false;
          break;
        case DW_LNS_advance_pc:
          advance_ops(read_uleb128(r));
          break;
        case DW_LNS_advance_line:
          lineno += static_cast<int>(read_sleb128(r));
          break;
        case DW_LNS_set_file: {
          uint64_t index = read_uleb128(r);
          if (r->failed) return false;
          if (index == 0) {
            filename = "";
          } else if (index - 1 < hdr->filenames_count) {
            filename = hdr->filenames[index - 1];
          } else {
            reader_error(r, "invalid file number in line number program");
            return false;
          }
          break;
        }
        case DW_LNS_set_column:
        case DW_LNS_set_isa:
          read_uleb128(r);
          break;
        case DW_LNS_const_add_pc:
          // The address step of special opcode 255 without its line change or its row: (255 - 13)
          // / 14 = 17 with the values of the test sections.
          advance_ops(divide(255 - hdr->opcode_base, hdr->line_range));
          break;
        case DW_LNS_fixed_advance_pc:
          // The operand is added in bytes, not scaled by the instruction length as the other
          // advances are.
          address += read_u16(r);
          op_index = 0;
          break;
        case DW_LNS_negate_stmt:
        case DW_LNS_set_basic_block:
        case DW_LNS_set_prologue_end:
        case DW_LNS_set_epilogue_begin:
          break;
        default:
          // A standard opcode without a case here is skipped with the operand count the header
          // gives for it.
          for (unsigned i = 0; i < hdr->opcode_lengths[op - 1]; ++i) read_uleb128(r);
          break;
      }
    }
    if (r->failed) return false;
  }
  return true;
}

// Reads a unit's line table; on success *HDR holds the header, which the
// function reader still needs for the call-site file names.
bool read_line_info(stackwalk_state* state, const dwarf_data* dd, dwarf_unit* u, line_header* hdr,
                    stackwalk_error_callback error_callback, void* data, line_row** lines, size_t* count) {
  counted_vector v{};
  // Cleared before the first possible failure, because FAIL frees the header's arrays even when no
  // header was read.
  memset(hdr, 0, sizeof *hdr);
  auto fail = [&]() {
    if (v.vec.base != nullptr) stackwalk_free(state, v.vec.base, v.vec.size + v.vec.alc, error_callback, data);
    free_line_header(state, hdr, error_callback, data);
    return false;
  };
  if (u->lineoff >= dd->sections.line_size) {
    error_callback(data, "unit line offset out of range", 0);
    return fail();
  }
  dwarf_reader r = make_reader(".debug_line", dd->sections.line, dd->sections.line_size, u->lineoff, dd->is_bigendian,
                               error_callback, data);
  uint64_t len = read_u32(&r);
  int is_dwarf64 = 0;
  if (len == 0xffffffff) {
    len = read_u64(&r);
    is_dwarf64 = 1;
  }
  // Checked before LEFT is lowered to LEN, so the reader can be narrowed to this unit's table but
  // not widened past the section.
  if (r.failed || !require(&r, len)) return fail();
  r.left = len;
  if (!read_line_header(state, u, is_dwarf64, &r, hdr)) return fail();
  if (!run_line_program(state, dd, u, hdr, &r, &v)) return fail();
  // An empty table counts as a failure, though without a message; the caller marks the unit as
  // failed.
  if (v.count == 0) return fail();

  auto* end = static_cast<line_row*>(stackwalk_vector_grow(state, sizeof(line_row), error_callback, data, &v.vec));
  if (end == nullptr) return fail();
  // A closing row with the largest pc, so that a lookup can read the row after the one it tests.
  // It is not counted in V.count, so it stays behind the last real row and out of the sort.
  end->pc = ~static_cast<uintptr_t>(0);
  end->filename = nullptr;
  end->lineno = 0;
  end->idx = static_cast<int>(v.count);
  if (!stackwalk_vector_release(state, &v.vec, error_callback, data)) return fail();
  *lines = static_cast<line_row*>(v.vec.base);
  *count = v.count;
  stackwalk_sort(*lines, *count, sizeof(line_row), line_row_compare);
  return true;
}

// ---------------------------------------------------------------------------
// Functions.

// The name of the DIE at OFFSET of the unit, following specifications.
const char* referenced_name(const dwarf_data* dd, const dwarf_unit* u, uint64_t offset, int chain,
                            stackwalk_error_callback error_callback, void* data) {
  // OFFSET counts from the unit header. A value inside the header or past the unit's end is
  // refused, so the subtraction below cannot wrap.
  if (offset < u->unit_data_offset || offset - u->unit_data_offset >= u->unit_data_len) {
    error_callback(data, "abstract origin or specification out of range", 0);
    return nullptr;
  }
  if (chain >= max_reference_chain) {
    error_callback(data, "DIE reference chain too long", 0);
    return nullptr;
  }
  size_t at_offset = offset - u->unit_data_offset;
  dwarf_reader r{".debug_info",
                 u->unit_data,
                 u->unit_data + at_offset,
                 u->unit_data_len - at_offset,
                 dd->is_bigendian,
                 error_callback,
                 data,
                 0,
                 0};
  uint64_t code = read_uleb128(&r);
  if (r.failed) return nullptr;
  if (code == 0) {
    reader_error(&r, "invalid abstract origin or specification");
    return nullptr;
  }
  const abbrev_entry* ab = lookup_abbrev(&u->abbrevs, code, error_callback, data);
  if (ab == nullptr) return nullptr;
  const char* name = nullptr;
  for (size_t i = 0; i < ab->num_attrs; ++i) {
    attr_value val;
    if (!read_attribute(ab->attrs[i].form, &r, u->is_dwarf64, u->version, u->addrsize, dd->sections, &val))
      return nullptr;
    switch (ab->attrs[i].name) {
      case DW_AT_name:
        if (val.kind == attr_string) name = val.u.string;
        break;
      case DW_AT_linkage_name:
      case DW_AT_MIPS_linkage_name:
        // A linkage name wins at once over anything else. Otherwise the last plain or referenced
        // name found in the DIE is returned, or null if there is none. For the inlined call of the
        // test sections this yields "_Z3inlv" rather than "inl".
        if (val.kind == attr_string) return val.u.string;
        break;
      case DW_AT_specification:
        // References into other units or by type signature do not count from this unit's header
        // and are left alone.
        if (ab->attrs[i].form != DW_FORM_ref_addr && ab->attrs[i].form != DW_FORM_ref_sig8 &&
            (val.kind == attr_unsigned || val.kind == attr_ref_unit)) {
          if (const char* s = referenced_name(dd, u, val.u.uint, chain + 1, error_callback, data)) name = s;
        }
        break;
      default:
        break;
    }
  }
  return name;
}

// Low ascending, then high descending, so an enclosing range comes before the ones inside it;
// search_ranges depends on that. The names can be compared without a null test because a function
// gets ranges only once it has a name.
int function_range_compare(const void* a, const void* b) {
  auto* x = static_cast<const function_range*>(a);
  auto* y = static_cast<const function_range*>(b);
  if (x->low != y->low) return x->low < y->low ? -1 : 1;
  if (x->high != y->high) return x->high > y->high ? -1 : 1;
  const char* xn = x->function->name;
  const char* yn = y->function->name;
  return strcmp(xn, yn);
}

struct function_reader {
  stackwalk_state* state;
  const dwarf_data* dd;
  const dwarf_unit* u;
  const line_header* hdr;
  stackwalk_error_callback error_callback;
  void* data;
  // Low pc of the compile unit, to which range lists relate. It is set when the unit's DIE is
  // read, before any of its children.
  uint64_t base;
};

// Reads DIEs up to the end of the current level; functions with names and
// ranges go into V, with their own inlined calls in vectors of their own.
bool read_function_level(function_reader& fr, dwarf_reader* r, counted_vector* v, int depth) {
  if (depth > max_die_depth) {
    reader_error(r, "DWARF DIE nesting too deep");
    return false;
  }
  while (r->left > 0) {
    uint64_t code = read_uleb128(r);
    if (r->failed) return false;
    if (code == 0) return true;
    const abbrev_entry* ab = lookup_abbrev(&fr.u->abbrevs, code, fr.error_callback, fr.data);
    if (ab == nullptr) return false;
    bool is_function =
        ab->tag == DW_TAG_subprogram || ab->tag == DW_TAG_inlined_subroutine || ab->tag == DW_TAG_entry_point;
    dwarf_function* fn = nullptr;
    if (is_function) {
      fn = static_cast<dwarf_function*>(stackwalk_alloc(fr.state, sizeof(dwarf_function), fr.error_callback, fr.data));
      if (fn == nullptr) return false;
      memset(fn, 0, sizeof *fn);
    }
    pc_attrs pa;
    for (size_t i = 0; i < ab->num_attrs; ++i) {
      attr_value val;
      if (!read_attribute(ab->attrs[i].form, r, fr.u->is_dwarf64, fr.u->version, fr.u->addrsize, fr.dd->sections,
                          &val)) {
        if (fn != nullptr) stackwalk_free(fr.state, fn, sizeof *fn, fr.error_callback, fr.data);
        return false;
      }
      // Must happen for the unit's DIE although it is no function and its other attributes are
      // only consumed.
      if (ab->tag == DW_TAG_compile_unit && ab->attrs[i].name == DW_AT_low_pc && val.kind == attr_address)
        fr.base = val.u.uint;
      if (!is_function) continue;
      pa.note(ab->attrs[i].name, val);
      switch (ab->attrs[i].name) {
        case DW_AT_name:
          // Fills an empty name only. A linkage or referenced name seen earlier stays, and one
          // seen later replaces this, so the order of attributes does not let a plain name win
          // over them.
          if (val.kind == attr_string && fn->name == nullptr) fn->name = val.u.string;
          break;
        case DW_AT_abstract_origin:
        case DW_AT_specification:
          if (ab->attrs[i].form != DW_FORM_ref_addr && ab->attrs[i].form != DW_FORM_ref_sig8 &&
              (val.kind == attr_unsigned || val.kind == attr_ref_unit)) {
            if (const char* s = referenced_name(fr.dd, fr.u, val.u.uint, 0, fr.error_callback, fr.data)) fn->name = s;
          }
          break;
        case DW_AT_linkage_name:
        case DW_AT_MIPS_linkage_name:
          if (val.kind == attr_string) fn->name = val.u.string;
          break;
        case DW_AT_call_file:
          if (val.kind == attr_unsigned) {
            // File numbers count from 1: 2 selects FILENAMES[1], "inc/b.h" in the test sections. 0
            // means no file and gives an empty name.
            if (val.u.uint == 0) {
              fn->caller_filename = "";
            } else if (val.u.uint - 1 < fr.hdr->filenames_count) {
              fn->caller_filename = fr.hdr->filenames[val.u.uint - 1];
            } else {
              // The unit keeps the functions read before this one.
              reader_error(r, "invalid file number in DW_AT_call_file attribute");
              stackwalk_free(fr.state, fn, sizeof *fn, fr.error_callback, fr.data);
              return false;
            }
          }
          break;
        case DW_AT_call_line:
          if (val.kind == attr_unsigned) fn->caller_lineno = to_int(val.u.uint);
          break;
        default:
          break;
      }
    }

    if (fn != nullptr) {
      // The count tells whether the function got into V. Its first range cannot merge with an
      // entry of another function, so any range added raises the count; from then on V points at
      // FN and it must not be freed.
      size_t before = v->count;
      if (fn->name != nullptr && !for_each_range(fr.dd, fr.u, pa, fr.base, "function ranges offset out of range",
                                                 fr.error_callback, fr.data, [&](uint64_t low, uint64_t high) {
                                                   return add_range<function_range>(fr.state, low, high, fn,
                                                                                    fr.error_callback, fr.data, v);
                                                 })) {
        // Ranges added before the failure keep pointing at the function.
        if (v->count == before) stackwalk_free(fr.state, fn, sizeof *fn, fr.error_callback, fr.data);
        return false;
      }
      if (v->count == before) {
        // Without a name or a range the entry only passes its children on.
        stackwalk_free(fr.state, fn, sizeof *fn, fr.error_callback, fr.data);
        fn = nullptr;
      }
    }

    if (ab->has_children) {
      // A kept function collects its children in its own vector. For other DIEs, such as blocks,
      // the children go into V, so a call inlined inside a block is still found directly under the
      // enclosing function.
      if (fn != nullptr) {
        counted_vector inner{};
        if (!read_function_level(fr, r, &inner, depth + 1)) return false;
        if (inner.count > 0) {
          stackwalk_vector_release(fr.state, &inner.vec, fr.error_callback, fr.data);
          fn->ranges = static_cast<function_range*>(inner.vec.base);
          fn->ranges_count = inner.count;
          stackwalk_sort(fn->ranges, fn->ranges_count, sizeof(function_range), function_range_compare);
        } else if (inner.vec.base != nullptr) {
          stackwalk_free(fr.state, inner.vec.base, inner.vec.size + inner.vec.alc, fr.error_callback, fr.data);
        }
      } else if (!read_function_level(fr, r, v, depth + 1)) {
        return false;
      }
    }
  }
  return true;
}

void read_functions(stackwalk_state* state, dwarf_data* dd, const dwarf_unit* u, const line_header* hdr,
                    stackwalk_error_callback error_callback, void* data, function_range** ranges, size_t* count) {
  counted_vector local{};
  // Threads may read units of the same object at the same time, so each then builds its own
  // vector; otherwise the object's vector serves one unit after another.
  counted_vector* v = state->threaded ? &local : &dd->fvec;
  v->count = 0;
  function_reader fr{state, dd, u, hdr, error_callback, data, 0};
  dwarf_reader r{
      ".debug_info", u->unit_data, u->unit_data, u->unit_data_len, dd->is_bigendian, error_callback, data, 0, 0};
  // A failure keeps what was read before it.
  while (r.left > 0 && !r.failed) {
    // A null entry ends the call normally, so the loop starts again while bytes remain after the
    // top level is closed.
    if (!read_function_level(fr, &r, v, 0)) break;
  }
  *ranges = nullptr;
  *count = 0;
  if (v->count == 0) return;
  *count = v->count;
  if (state->threaded) {
    stackwalk_vector_release(state, &v->vec, error_callback, data);
    *ranges = static_cast<function_range*>(v->vec.base);
  } else {
    *ranges = static_cast<function_range*>(stackwalk_vector_finish(state, &v->vec, error_callback, data));
    v->count = 0;
  }
  stackwalk_sort(*ranges, *count, sizeof(function_range), function_range_compare);
}

// ---------------------------------------------------------------------------
// Lookup.

template <typename Range>
bool contains(const Range& r, uintptr_t pc) {
  return r.low <= pc && pc < r.high;
}

// An entry that contains PC, then the last of the consecutive ones that
// still do: ranges sort by low ascending and high descending, so that is
// the smallest enclosing one.
template <typename Range>
Range* search_ranges(Range* ranges, size_t count, uintptr_t pc) {
  // Works on a window [low, high) and returns null for an empty array. A hit is the start of a
  // forward scan, not yet the answer, as a narrower range may follow.
  size_t low = 0, high = count;
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    if (pc < ranges[mid].low)
      high = mid;
    else if (pc >= ranges[mid].high)
      low = mid + 1;
    else {
      while (mid + 1 < count && contains(ranges[mid + 1], pc)) ++mid;
      return &ranges[mid];
    }
  }
  return nullptr;
}

int report_inlined(uintptr_t pc, const dwarf_function* function, stackwalk_full_callback callback, void* data,
                   const char** filename, int* lineno) {
  if (function->ranges_count == 0) return 0;
  function_range* p = search_ranges(function->ranges, function->ranges_count, pc);
  if (p == nullptr) return 0;
  const dwarf_function* inlined = p->function;
  int ret = report_inlined(pc, inlined, callback, data, filename, lineno);
  if (ret != 0) return ret;
  ret = callback(data, pc, *filename, *lineno, inlined->name);
  if (ret != 0) return ret;
  *filename = inlined->caller_filename;
  *lineno = inlined->caller_lineno;
  return 0;
}

// Built at the first need and cached in the unit. Two threads may both build it; the strings are
// equal, so it does not matter which one stays. A unit without a name yields null and nothing is
// cached.
const char* absolute_unit_name(stackwalk_state* state, dwarf_unit* u, stackwalk_error_callback error_callback,
                               void* data) {
  const char* name = stackwalk_load(state, &u->abs_filename);
  if (name != nullptr) return name;
  name = u->filename;
  if (name != nullptr && name[0] != '/' && u->comp_dir != nullptr) {
    const char* joined = join_path(state, u->comp_dir, name, error_callback, data);
    if (joined == nullptr) return nullptr;
    name = joined;
  }
  if (name != nullptr) stackwalk_store(state, &u->abs_filename, name);
  return name;
}

int lookup_pc(stackwalk_state* state, dwarf_data* dd, uintptr_t pc, stackwalk_full_callback callback,
              stackwalk_error_callback error_callback, void* data, int* found) {
  *found = 1;
  unit_range* entry = search_ranges(dd->ranges, dd->ranges_count, pc);
  if (entry == nullptr) {
    *found = 0;
    return 0;
  }
  dwarf_unit* u;
  line_row* lines;
  for (;;) {
    // A unit whose line table failed gives way to an earlier one that also
    // covers the pc.
    while (stackwalk_load(state, &entry->unit->lines) == failed_lines && entry > dd->ranges && contains(entry[-1], pc))
      --entry;
    u = entry->unit;
    // Null sends this thread on to read the unit; a table or the failure mark ends the loop.
    lines = stackwalk_load(state, &u->lines);
    if (lines != nullptr) break;

    line_header hdr;
    size_t count = 0;
    function_range* functions = nullptr;
    size_t functions_count = 0;
    if (read_line_info(state, dd, u, &hdr, error_callback, data, &lines, &count)) {
      read_functions(state, dd, u, &hdr, error_callback, data, &functions, &functions_count);
      free_line_header(state, &hdr, error_callback, data);
    } else {
      lines = failed_lines;
    }
    stackwalk_store(state, &u->lines_count, count);
    stackwalk_store(state, &u->function_ranges, functions);
    stackwalk_store(state, &u->function_ranges_count, functions_count);
    // LINES is stored last: a thread that sees it set takes the counts and functions as ready.
    // Storing it earlier would let that thread use them while still empty.
    stackwalk_store(state, &u->lines, lines);
    // After a failure with an earlier unit that also covers the pc, the next round steps back to
    // that one. The loop ends because ENTRY moves towards the front.
    if (lines != failed_lines || entry == dd->ranges || !contains(entry[-1], pc)) break;
  }

  // The pc belongs to this object but has no position. The callback is still told, with nulls, and
  // *FOUND stays 1, so no further object is asked.
  if (lines == failed_lines) return callback(data, pc, nullptr, 0, nullptr);

  size_t count = stackwalk_load(state, &u->lines_count);
  const line_row* row = nullptr;
  size_t low = 0, high = count;
  while (low < high) {
    size_t mid = low + (high - low) / 2;
    // Looks for the row with its pc at or below PC and the next row above it. Of several rows at
    // one pc this accepts the last. Reading lines[mid + 1] is valid even for the last row thanks
    // to the closing row.
    if (pc < lines[mid].pc)
      high = mid;
    else if (pc >= lines[mid + 1].pc)
      low = mid + 1;
    else {
      row = &lines[mid];
      break;
    }
  }
  if (row == nullptr) return callback(data, pc, absolute_unit_name(state, u, error_callback, data), 0, nullptr);

  size_t functions_count = stackwalk_load(state, &u->function_ranges_count);
  function_range* functions = stackwalk_load(state, &u->function_ranges);
  const function_range* fn = functions_count == 0 ? nullptr : search_ranges(functions, functions_count, pc);
  if (fn == nullptr) return callback(data, pc, row->filename, row->lineno, nullptr);

  const char* filename = row->filename;
  int lineno = row->lineno;
  // May replace the row's position by the call site of the outermost inlined call, so the function
  // itself must be reported after it.
  int ret = report_inlined(pc, fn->function, callback, data, &filename, &lineno);
  if (ret != 0) return ret;
  return callback(data, pc, filename, lineno, fn->function->name);
}

// Asks the objects in the order they were added and stops at the first that covers the pc or whose
// callback returns nonzero. When none covers it, the callback gets one call with nulls.
int dwarf_fileline(stackwalk_state* state, uintptr_t pc, stackwalk_full_callback callback,
                   stackwalk_error_callback error_callback, void* data) {
  for (auto* dd = static_cast<dwarf_data*>(stackwalk_load(state, &state->fileline_data)); dd != nullptr;
       dd = stackwalk_load(state, &dd->next)) {
    int found = 0;
    int ret = lookup_pc(state, dd, pc, callback, error_callback, data, &found);
    if (ret != 0 || found) return ret;
  }
  return callback(data, pc, nullptr, 0, nullptr);
}

int unit_range_compare(const void* a, const void* b) {
  auto* x = static_cast<const unit_range*>(a);
  auto* y = static_cast<const unit_range*>(b);
  if (x->low != y->low) return x->low < y->low ? -1 : 1;
  if (x->high != y->high) return x->high > y->high ? -1 : 1;
  // Makes the order of units with equal ranges definite. Of these the last is tried first, and the
  // others serve when its line table fails.
  if (x->unit->lineoff != y->unit->lineoff) return x->unit->lineoff < y->unit->lineoff ? -1 : 1;
  return 0;
}

void append_dwarf_data(stackwalk_state* state, dwarf_data* dd) {
  if (!state->threaded) {
    auto** link = reinterpret_cast<dwarf_data**>(&state->fileline_data);
    while (*link != nullptr) link = &(*link)->next;
    *link = dd;
    return;
  }
  for (;;) {
    auto** link = reinterpret_cast<dwarf_data**>(&state->fileline_data);
    for (;;) {
      dwarf_data* next = __atomic_load_n(link, __ATOMIC_SEQ_CST);
      if (next == nullptr) break;
      link = &next->next;
    }
    // The exchange succeeds only if the tail is still null. If another thread appended in between,
    // the walk starts over and finds the new tail; neither object is lost.
    dwarf_data* expected = nullptr;
    if (__atomic_compare_exchange_n(link, &expected, dd, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) return;
  }
}

}  // namespace

// Returns 1 and sets *FILELINE_FN once the object is linked in, and 0 otherwise, leaving both the
// list and *FILELINE_FN untouched. A damaged unit fails the whole object.
int dwarf_add(stackwalk_state* state, uintptr_t base_address, const unsigned char* dwarf_info, size_t dwarf_info_size,
              const unsigned char* dwarf_line, size_t dwarf_line_size, const unsigned char* dwarf_abbrev,
              size_t dwarf_abbrev_size, const unsigned char* dwarf_ranges, size_t dwarf_ranges_size,
              const unsigned char* dwarf_str, size_t dwarf_str_size, int is_bigendian,
              stackwalk_error_callback error_callback, void* data, stackwalk_fileline_fn* fileline_fn) {
  // A stand-alone description for reading the ranges before the object exists; it is copied into
  // allocated memory at the end, so a failure has nothing to unlink.
  dwarf_data tmp{};
  tmp.base_address = base_address;
  tmp.sections = {dwarf_info,   dwarf_info_size,   dwarf_line, dwarf_line_size,
                  dwarf_ranges, dwarf_ranges_size, dwarf_str,  dwarf_str_size};
  tmp.is_bigendian = is_bigendian;

  counted_vector addrs{};
  counted_vector units{};  // every unit made, freed again on failure
  auto fail = [&]() {
    for (size_t i = 0; i < units.count; ++i) {
      dwarf_unit* u = *at<dwarf_unit*>(units, i);
      free_abbrevs(state, &u->abbrevs, error_callback, data);
      stackwalk_free(state, u, sizeof *u, error_callback, data);
    }
    if (units.vec.base != nullptr)
      stackwalk_free(state, units.vec.base, units.vec.size + units.vec.alc, error_callback, data);
    if (addrs.vec.base != nullptr)
      stackwalk_free(state, addrs.vec.base, addrs.vec.size + addrs.vec.alc, error_callback, data);
    return 0;
  };

  if (dwarf_info == nullptr || dwarf_info_size == 0) return fail();
  dwarf_reader info = make_reader(".debug_info", dwarf_info, dwarf_info_size, 0, is_bigendian, error_callback, data);
  bool reported_version = false;
  while (info.left > 0) {
    const unsigned char* unit_start = info.buf;
    uint64_t len = read_u32(&info);
    int is_dwarf64 = 0;
    if (len == 0xffffffff) {
      len = read_u64(&info);
      is_dwarf64 = 1;
    }
    if (info.failed || !require(&info, len)) return fail();
    // UNIT is narrowed to this unit, while INFO moves on to the next header right away. That is
    // why skipping a unit needs no more than a continue.
    dwarf_reader unit = info;
    unit.left = len;
    advance(&info, len);

    int version = read_u16(&unit);
    if (unit.failed) return fail();
    if (version < 2 || version > 4) {
      // Units of another version (such as objects built for DWARF 5) are
      // skipped whole, so that the rest of the object still answers.
      if (!reported_version) {
        // The error marks UNIT, which is a copy, so INFO stays usable for the units that follow.
        // The message is given once per object.
        reader_error(&unit, "unrecognized DWARF version");
        reported_version = true;
      }
      continue;
    }
    uint64_t abbrev_offset = read_offset(&unit, is_dwarf64);
    int addrsize = static_cast<int>(read_byte(&unit));
    if (unit.failed) return fail();

    auto* u = static_cast<dwarf_unit*>(stackwalk_alloc(state, sizeof(dwarf_unit), error_callback, data));
    if (u == nullptr) return fail();
    memset(u, 0, sizeof *u);
    auto* slot =
        static_cast<dwarf_unit**>(stackwalk_vector_grow(state, sizeof(dwarf_unit*), error_callback, data, &units.vec));
    if (slot == nullptr) {
      stackwalk_free(state, u, sizeof *u, error_callback, data);
      return fail();
    }
    *slot = u;
    // Counted before the abbreviations are read, so that FAIL also frees the unit whose
    // abbreviations could not be read.
    ++units.count;
    if (!read_abbrevs(state, abbrev_offset, dwarf_abbrev, dwarf_abbrev_size, is_bigendian, error_callback, data,
                      &u->abbrevs))
      return fail();
    u->unit_data = unit.buf;
    u->unit_data_len = unit.left;
    u->unit_data_offset = static_cast<size_t>(unit.buf - unit_start);
    u->version = version;
    u->is_dwarf64 = is_dwarf64;
    u->addrsize = addrsize;
    if (!find_unit_ranges(state, &tmp, u, &unit, error_callback, data, &addrs) || unit.failed) return fail();
  }

  // Frees the list of pointers, not the units: the ranges refer to them from now on.
  if (units.vec.base != nullptr)
    stackwalk_free(state, units.vec.base, units.vec.size + units.vec.alc, error_callback, data);
  units = counted_vector{};
  stackwalk_vector_release(state, &addrs.vec, error_callback, data);
  auto* ranges = static_cast<unit_range*>(addrs.vec.base);
  stackwalk_sort(ranges, addrs.count, sizeof(unit_range), unit_range_compare);

  auto* dd = static_cast<dwarf_data*>(stackwalk_alloc(state, sizeof(dwarf_data), error_callback, data));
  if (dd == nullptr) return 0;
  *dd = tmp;
  dd->ranges = ranges;
  dd->ranges_count = addrs.count;
  // Last step, since other threads can find the object as soon as it is linked; its ranges must be
  // sorted and in place by then.
  append_dwarf_data(state, dd);
  *fileline_fn = dwarf_fileline;
  return 1;
}
