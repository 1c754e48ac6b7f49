// Universal character names: which code points are valid, which may stand
// in identifiers under each language's rules (and which not first), and
// whether an identifier stays in Unicode normal form C or KC. The tables
// are generated (gen-ucn-table.py).
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "preprocessor/identifier-table.h"
#include "preprocessor/reader-internal.h"
#include "utility/check.h"
#include "utility/xmalloc.h"

namespace {

// One row covers the code points after the previous row's last up to and including its own last,
// so rows must be in ascending order and leave no gaps.
struct ucn_range {
  uint16_t flags;
  uint8_t combining_class;
  uint8_t zero;
  uint32_t last;
};

// A starter and the combining character that composes with it. The table is sorted by combining,
// which keeps all the starters for one character adjacent.
struct composition_pair {
  uint32_t combining;
  uint32_t starter;
};

// A row may carry several flags. The not_first ones permit a character in an identifier but not at
// its start; ucn_context means that the normal form depends on the character before.
enum ucn_flag : uint16_t {
  ucn_c99 = 1,
  ucn_c99_not_first = 2,
  ucn_cxx98 = 4,
  ucn_c11 = 8,
  ucn_c11_not_first = 16,
  ucn_identifier_nfc = 32,
  ucn_nfc = 64,
  ucn_nfkc = 128,
  ucn_context = 256,
};

#include "preprocessor/ucn-table.inc"

constexpr size_t range_count = sizeof identifier_char_ranges / sizeof identifier_char_ranges[0];
constexpr size_t pair_count = sizeof composition_pairs / sizeof composition_pairs[0];

// Binary search for the first row whose last is at least c. With rows ending at 0x40, 0x5A and
// 0x60, c = 0x5A first moves hi to 1, then lo to 1, and gives row 1. A c beyond the table would
// get the final row, so valid_ucn checks the upper bound first.
const ucn_range& find_range(uint32_t c) {
  size_t lo = 0, hi = range_count - 1;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (identifier_char_ranges[mid].last >= c)
      hi = mid;
    else
      lo = mid + 1;
  }
  return identifier_char_ranges[lo];
}

// The -1 for a non-digit is what ends the digit loops in valid_ucn and interpret_identifier.
inline int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the pair (previous starter, combining character) composes, for
// a character flagged as context-dependent; -1 when the tables have no
// entry for it at all.
int composes(uint32_t previous, uint32_t c) {
  // hi starts one past the end, so lo can finish there when c is above every entry; that is tested
  // before the table is indexed.
  size_t lo = 0, hi = pair_count;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (composition_pairs[mid].combining < c)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == pair_count || composition_pairs[lo].combining != c) return -1;
  // The search stopped at the first pair for c; walk its neighbours for the starter. Falling out
  // means c is known but does not compose with previous.
  for (; lo < pair_count && composition_pairs[lo].combining == c; ++lo)
    if (composition_pairs[lo].starter == previous) return 1;
  return 0;
}

// Folds one accepted identifier character into nst. It must see the characters in order, because
// the result depends on the last starter and on the class of the character just before.
void update_normalization(prepx_reader* reader, normalization_state* nst, uint32_t c, const ucn_range& row) {
  unsigned k = row.combining_class;
  // Marks after a starter must not go down in class: U+0301 (230) followed by U+0323 (220) is out
  // of order. Class 0 is exempt, as it begins a new sequence.
  if (k != 0 && nst->previous_class > k) {
    nst->level = level_unnormalized;
  } else if (row.flags & ucn_context) {
    uint32_t p = nst->previous;
    // Hangul composes by arithmetic, so it needs no pair table: a vowel such as U+1161 after a
    // leading consonant such as U+1100 would form one syllable.
    if (c >= 0x1161 && c <= 0x1175) {
      if (p >= 0x1100 && p <= 0x1112) normalize_raise(nst, level_identifier_nfc);
    } else if (c >= 0x11A8 && c <= 0x11C2) {
      // Syllables come in blocks of 28, the first of each having no trailing consonant. U+AC00
      // gives remainder 0 and can take one; U+AC01 gives 1 and cannot.
      if (p >= 0xAC00 && p <= 0xD7A3 && (p - 0xAC00) % 28 == 0) normalize_raise(nst, level_identifier_nfc);
    } else if (c != 0x0338) {
      int r = composes(p, c);
      if (r > 0)
        nst->level = level_unnormalized;
      else if (r < 0)
        prepx_report_error(reader, prepx_level_internal, "Character %x might not be NFKC", c);
    }
  } else if (row.flags & ucn_nfkc) {
  } else if (row.flags & ucn_nfc) {
    // The flags are tested from the strongest form down, so an NFKC character leaves the level
    // alone and one with none of the three flags makes the identifier unnormalized.
    normalize_raise(nst, level_nfc);
  } else if (row.flags & ucn_identifier_nfc) {
    normalize_raise(nst, level_identifier_nfc);
  } else {
    nst->level = level_unnormalized;
  }
  // Only class 0 characters become previous, so a second mark is still tested against the base
  // character and not against the first mark.
  if (k == 0) nst->previous = c;
  nst->previous_class = uint8_t(k);
}

}  // namespace

string_literal_loc_reader::string_literal_loc_reader(source_loc location, line_map_registry* registry)
    : registry_(registry) {
  source_loc start = linemap_location_range(registry, location).start;
  const file_line_map* map = nullptr;
  loc_ = linemap_resolve_location(registry, start, RESOLVE_SPELLING, &map);
  // Locations keep range_bits low bits below the column, so one column is 1 << range_bits: 32 when
  // range_bits is 5.
  step_ = map ? 1u << map->range_bits : 1;
}

// Gives a one-character span and moves on a column. Above the limit locations carry no columns, so
// the position stays put and later calls repeat the same span.
source_span string_literal_loc_reader::next_range() {
  source_span span{loc_, loc_};
  if (loc_ <= LINE_MAP_MAX_LOCATION_WITH_COLS) loc_ += step_;
  return span;
}

// On entry *cursor is just past the u or U, with the backslash readable two bytes back. Returns
// false only for an incomplete UCN in an identifier, leaving *cursor unmoved and *out 0. Otherwise
// it returns true, even after reporting an error, with *cursor past the digits. nst is used only
// when identifier_pos is nonzero, and a loc_reader requires a span.
bool prepx::valid_ucn(prepx_reader* reader, const unsigned char** cursor, const unsigned char* limit,
                      int identifier_pos, normalization_state* nst, uint32_t* out, source_span* span,
                      string_literal_loc_reader* loc_reader) {
  const prepx_options& o = reader->options;
  const unsigned char* str = *cursor;
  // Back to the backslash, so that messages can quote the whole spelling.
  const unsigned char* base = str - 2;
  if (!o.is_cxx && !o.c99)
    prepx_report_warning(reader, category_none, "universal character names are only valid in C++ and C99");
  else if (!o.is_cxx && o.c99 && o.warn_c90_c99_compat > 0)
    prepx_report_warning(reader, category_none, "C99's universal character names are incompatible with C90");
  else if (o.warn_traditional && identifier_pos == 0)
    prepx_report_warning(reader, category_traditional, "the meaning of '\\%c' is different in traditional C",
                         int(str[-1]));
  int length;
  if (str[-1] == 'u') {
    length = 4;
  } else if (str[-1] == 'U') {
    length = 8;
  } else {
    prepx_report_error(reader, prepx_level_internal, "In prepx::valid_ucn but not a UCN");
    length = 4;
  }
  internal_assert(!loc_reader || span);
  uint32_t result = 0;
  int read = 0;
  while (str < limit && read < length) {
    int digit = hex_value(*str);
    if (digit < 0) break;
    if (loc_reader) span->finish = loc_reader->next_range().finish;
    str++;
    read++;
    result = (result << 4) | uint32_t(digit);
  }
  if (read < length) {
    if (identifier_pos) {
      *out = 0;
      return false;
    }
    *cursor = str;
    prepx_report_error(reader, prepx_level_error, "incomplete universal character name %.*s", int(str - base), base);
    *out = 1;
    return true;
  }
  *cursor = str;
  if ((result < 0xA0 && !o.is_cxx && result != 0x24 && result != 0x40 && result != 0x60) || (result & 0x80000000u) ||
      (result >= 0xD800 && result <= 0xDFFF)) {
    prepx_report_error(reader, prepx_level_error, "%.*s is not a valid universal character", int(str - base), base);
    result = 1;
  } else if (identifier_pos && result == 0x24 && o.dollars_in_identifiers) {
    // Reported once per reader: the option is cleared before the message. In a skipped group it
    // stays set, so a later '$' can still be reported.
    if (reader->options.warn_dollars && !reader->state.skipping_group) {
      reader->options.warn_dollars = 0;
      prepx_report_pedantic(reader, category_none, "'$' in identifier or number");
    }
    // '$' bypasses the table, so it records itself as a starter here; otherwise a following mark
    // would be matched with the character before it.
    nst->previous = 0x24;
    nst->previous_class = 0;
  } else if (identifier_pos) {
    if (result > 0x10FFFF) {
      prepx_report_error(reader, prepx_level_error, "universal character %.*s is not valid in an identifier",
                         int(str - base), base);
    } else {
      const ucn_range& row = find_range(result);
      uint16_t required, not_first;
      // Pedantic mode asks for one standard's flag, with C11 tested before C99; otherwise any of
      // the three will do. U+00A8 is thus refused in pedantic C99 and accepted in pedantic C11.
      if (o.pedantic && o.c11_identifiers) {
        required = ucn_c11, not_first = ucn_c11_not_first;
      } else if (o.pedantic && o.c99) {
        required = ucn_c99, not_first = ucn_c99_not_first;
      } else if (o.pedantic && o.is_cxx) {
        required = ucn_cxx98, not_first = 0;
      } else {
        required = ucn_c99 | ucn_cxx98 | ucn_c11;
        not_first = o.c11_identifiers ? ucn_c11_not_first : o.c99 ? ucn_c99_not_first : 0;
      }
      if (!(row.flags & required)) {
        prepx_report_error(reader, prepx_level_error, "universal character %.*s is not valid in an identifier",
                           int(str - base), base);
      } else {
        // Done before the start check, so the state takes in the character even when it is
        // reported as a bad first one.
        update_normalization(reader, nst, result, row);
        if ((row.flags & not_first) && identifier_pos == 1)
          prepx_report_error(reader, prepx_level_error,
                             "universal character %.*s is not valid at the start of an identifier", int(str - base),
                             base);
      }
    }
  }
  *out = result;
  return true;
}

prepx_identifier* prepx::interpret_identifier(prepx_reader* reader, const unsigned char* spelling, size_t length) {
  std::vector<unsigned char> owned_buffer(length ? length : 1);
  unsigned char* buffer = owned_buffer.data();
  size_t used = 0;
  for (size_t i = 0; i < length;) {
    if (spelling[i] == '\\' && i + 1 < length && (spelling[i + 1] == 'u' || spelling[i + 1] == 'U')) {
      size_t digits = spelling[i + 1] == 'u' ? 4 : 8;
      size_t j = i + 2;
      uint32_t value = 0;
      while (j < length && j < i + 2 + digits && hex_value(spelling[j]) >= 0)
        value = (value << 4) | uint32_t(hex_value(spelling[j++]));
      i = j;
      if (value == 0x24) {
        buffer[used++] = '$';
        continue;
      }
      unsigned char utf8[6];
      int n = prepx::encode_utf8_char(value, utf8);
      // used never exceeds length, so the unsigned subtraction cannot wrap.
      if (size_t(n) > length - used) {
        errno = E2BIG;
        prepx_report_system_error(reader, prepx_level_error, "converting UCN to source character set");
        break;
      }
      memcpy(buffer + used, utf8, size_t(n));
      used += size_t(n);
    } else {
      buffer[used++] = spelling[i++];
    }
  }
  return identifier_table_find(reader->identifiers, buffer, used, true);
}
