// The reduced debug sections of --strip-debug-non-line. Both are written
// after the input sections: their relocated contents land in the
// post-processing buffer first, and the reduction reads them there. A unit
// or table the reduction cannot read leaves the section whole; so does a
// .debug_info whose abbreviations could not be reduced, because reduced
// units would name codes of a table that is not in the output.
#include "linker/output/reduced-debug.h"

#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/output/leb128.h"
#include "linker/output/output-file.h"
#include "utility/dwarf-numbers.h"

namespace quarry {

namespace {

// Merges the abbreviation tables into one that holds just childless compile-unit entries, then
// rebuilds each unit as a new header plus its top entry. reduce_debug_abbrev has to run first: its
// map gives reduce_debug_info the new code of each unit, and its bytes give the forms to step
// over. The section classes run both on their post-processing buffers. Each reduce() remembers its
// outcome, so the sizing of either section can ask again, and failed_ selects at write time
// between the reduced bytes and the buffer.
template <bool big_endian>
uint64_t read_fixed(const unsigned char* p, int n) {
  uint64_t v = 0;
  // The cast comes before the shift because a promoted int cannot be shifted by up to 56 bits.
  // Bytes 12 34 with n = 2 give 0x1234 big-endian and 0x3412 little-endian.
  for (int i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[i]) << (big_endian ? 8 * (n - 1 - i) : 8 * i);
  return v;
}

template <bool big_endian>
void append_fixed(std::vector<unsigned char>* out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out->push_back(static_cast<unsigned char>(v >> (big_endian ? 8 * (n - 1 - i) : 8 * i)));
}

// Shared by every failure in reduce_debug_abbrev, so it also reports a terminator encoded in more
// than one byte.
void warn_abbrev() {
  report_warning(
      _("Debug abbreviations extend beyond .debug_abbrev section; failed to reduce debug "
        "abbreviations"));
}

// Skips the attribute values of one entry. SPECS are (attribute, form)
// pairs up to the (0, 0) that ends them; every value must end by END.
template <bool big_endian>
bool skip_die_attributes(const unsigned char** die, const unsigned char* specs, const unsigned char* specs_end,
                         const unsigned char* end, unsigned address_size, bool dwarf64) {
  const unsigned char* p = *die;
  // Compares N with the bytes left before moving p, so a huge length read from the input cannot
  // push the pointer past END.
  auto skip = [&](uint64_t n) {
    if (static_cast<uint64_t>(end - p) < n) return false;
    p += n;
    return true;
  };
  for (;;) {
    uint64_t attribute, form;
    if (!read_uleb128(&specs, specs_end, &attribute) || !read_uleb128(&specs, specs_end, &form)) return false;
    if (attribute == 0 && form == 0) break;
    if (form == DW_FORM_implicit_const) {
      int64_t ignored;
      if (!read_sleb128(&specs, specs_end, &ignored)) return false;
      continue;  // the value lives in the abbreviation
    }
    if (p >= end) return false;
    bool ok = true;
    uint64_t length;
    int64_t svalue;
    switch (form) {
      case 0x01:  // addr
      case 0x10:  // ref_addr
        ok = skip(address_size);
        break;
      case 0x03:  // block2
        // The length field needs its own bounds check before it is read. With little-endian bytes
        // 03 00, p moves 2 for the length and then 3 for the contents.
        ok = static_cast<uint64_t>(end - p) >= 2;
        if (ok) {
          length = read_fixed<big_endian>(p, 2);
          p += 2;
          ok = skip(length);
        }
        break;
      case 0x04:  // block4
        ok = static_cast<uint64_t>(end - p) >= 4;
        if (ok) {
          length = read_fixed<big_endian>(p, 4);
          p += 4;
          ok = skip(length);
        }
        break;
      case 0x05:
      case 0x12:
        ok = skip(2);
        break;
      case 0x06:
      case 0x13:
        ok = skip(4);
        break;
      case 0x07:
      case 0x14:
      case 0x20:
        ok = skip(8);
        break;
      case 0x08: {  // string
        // The search stops at END, so a string with no terminator inside the unit fails instead of
        // running into the next one.
        const void* nul = memchr(p, 0, static_cast<size_t>(end - p));
        ok = nul != nullptr;
        if (ok) p = static_cast<const unsigned char*>(nul) + 1;
        break;
      }
      case 0x09:  // block
      case 0x18:  // exprloc
        // The order matters: length is set only once read_uleb128 succeeds, and skip then counts
        // from the byte after it.
        ok = read_uleb128(&p, end, &length) && skip(length);
        break;
      case 0x0a:  // block1
        // The check ahead of the switch guarantees that this length byte exists.
        length = *p++;
        ok = skip(length);
        break;
      case 0x0b:
      case 0x0c:
      case 0x11:
        ok = skip(1);
        break;
      case 0x0d:
        ok = read_sleb128(&p, end, &svalue);
        break;
      case 0x0f:
      case 0x15:
        ok = read_uleb128(&p, end, &length);
        break;
      case 0x0e:  // strp
      case 0x17:  // sec_offset
        // The width follows the 32-bit or 64-bit format of the unit, not its address size.
        ok = skip(dwarf64 ? 8 : 4);
        break;
      case 0x19:  // flag_present
        break;
      default:
        // The size of an unlisted form is unknown, so nothing after it could be located; the whole
        // reduction is abandoned.
        ok = false;
    }
    if (!ok) return false;
  }
  *die = p;
  // The caller's pointer moves only on success, and then stands just past the last attribute
  // value.
  return true;
}

}  // namespace

// Walks the tables back to back, checking every entry but copying only compile units. Codes are
// renumbered across the whole section because different tables reuse the same ones: code 1 in the
// tables at offsets 0 and 0x20 becomes 1 and 2 if both are compile units. An empty section still
// yields the closing zero byte.
bool reduce_debug_abbrev(const unsigned char* bytes, uint64_t length, std::vector<unsigned char>* out,
                         Reduced_abbrev_map* map, uint32_t* abbrev_count) {
  const unsigned char* end = bytes + length;
  const unsigned char* p = bytes;
  while (p < end) {
    // Units refer to a table by this offset, so it forms half of the map key.
    uint64_t table = static_cast<uint64_t>(p - bytes);
    for (;;) {
      if (p >= end) {
        warn_abbrev();
        return false;
      }
      const unsigned char* code_start = p;
      uint64_t code;
      if (!read_uleb128(&p, end, &code)) {
        warn_abbrev();
        return false;
      }
      if (code == 0) {
        // A padded zero would end the table somewhere the reader of the
        // unreduced section does not expect.
        if (p - code_start != 1) {
          // For example, 80 00 also decodes to zero but takes two bytes.
          warn_abbrev();
          return false;
        }
        break;
      }
      uint64_t tag;
      if (!read_uleb128(&p, end, &tag) || p >= end) {
        warn_abbrev();
        return false;
      }
      ++p;  // the children flag
      const unsigned char* specs = p;
      for (;;) {
        uint64_t attribute, form;
        if (!read_uleb128(&p, end, &attribute) || !read_uleb128(&p, end, &form)) {
          warn_abbrev();
          return false;
        }
        if (attribute == 0 && form == 0) break;
        int64_t ignored;
        // This form carries its value inside the specification list; left unread, that value would
        // be taken for the next attribute.
        if (form == DW_FORM_implicit_const && !read_sleb128(&p, end, &ignored)) {
          warn_abbrev();
          return false;
        }
      }
      // Tested only after the specifications are walked, because p must already stand at the next
      // entry.
      if (tag != DW_TAG_compile_unit) continue;
      uint64_t new_code = ++*abbrev_count;
      append_uleb128(out, new_code);
      append_uleb128(out, DW_TAG_compile_unit);
      // Pushed before the map entry is made, so that out->size() there is the start of the
      // attribute list. For the first entry the bytes are 01 11 00 and the offset is 3.
      out->push_back(0);  // DW_CHILDREN_no
      (*map)[{table, code}] = {new_code, out->size()};
      out->insert(out->end(), specs, p);
    }
  }
  // Ends the one merged table; the tables' own terminators were not copied.
  out->push_back(0);
  return true;
}

// Reads only the header and first entry of each unit, then jumps to the unit's end, which is what
// drops the children. OUT may hold finished units when this returns false, so the caller must
// discard it.
template <bool big_endian>
bool reduce_debug_info(const unsigned char* bytes, uint64_t length, const std::vector<unsigned char>& abbrev,
                       const Reduced_abbrev_map& map, std::vector<unsigned char>* out) {
  const unsigned char* section_end = bytes + length;
  const unsigned char* p = bytes;
  auto beyond = [](bool dwarf64) {
    report_warning(dwarf64 ? _("Debug info extends beyond .debug_info section;failed to reduce "
                               "debug info")
                           : _("Debug info extends beyond .debug_info section; failed to "
                               "reduce debug info"));
    return false;
  };
  while (p < section_end) {
    if (section_end - p < 4) return beyond(false);
    uint64_t unit_length = read_fixed<big_endian>(p, 4);
    p += 4;
    bool dwarf64 = unit_length == 0xffffffff;
    if (dwarf64) {
      // 19 is the rest of a 64-bit header: length 8, version 2, abbreviation offset 8, address
      // size 1. The 32-bit check below uses 7, for 2 + 4 + 1.
      if (section_end - p < 19) return beyond(true);
      unit_length = read_fixed<big_endian>(p, 8);
      p += 8;
      if (unit_length > 0xffffffff) {
        report_warning(
            _("Extremely large compile unit in debug info; failed to reduce debug "
              "info"));
        return false;
      }
    } else if (section_end - p < 7) {
      return beyond(false);
    }
    // The unit length counts from here, after the length field itself.
    const unsigned char* unit_start = p;
    if (unit_length > static_cast<uint64_t>(section_end - unit_start)) return beyond(dwarf64);
    const unsigned char* unit_end = unit_start + unit_length;
    uint64_t version = read_fixed<big_endian>(p, 2);
    p += 2;
    // Version 5 headers put the unit type before the abbreviation offset;
    // only the layout of versions 2 to 4 is read here.
    if (version < 2 || version > 4) {
      report_warning(_("Debug info unit of version %u is not reduced; failed to reduce debug "
                       "info"),
                     static_cast<unsigned>(version));
      return false;
    }
    int offset_size = dwarf64 ? 8 : 4;
    uint64_t abbrev_offset = read_fixed<big_endian>(p, offset_size);
    p += offset_size;
    unsigned address_size = *p++;
    const unsigned char* die = p;
    uint64_t code;
    auto found = map.end();
    // A code that cannot be read leaves found at map.end(), so it is rejected together with
    // unknown codes.
    if (read_uleb128(&die, unit_end, &code)) found = map.find({abbrev_offset, code});
    // An entry whose abbreviation was not kept (not a compile unit) would
    // get a code the reduced table does not have.
    const unsigned char* attributes = die;
    // The offset is checked before it is added to data(). The reduced list can stand in for the
    // old one because its specifications were copied byte for byte.
    if (found == map.end() || found->second.second > abbrev.size() ||
        !skip_die_attributes<big_endian>(&die, abbrev.data() + found->second.second, abbrev.data() + abbrev.size(),
                                         unit_end, address_size, dwarf64)) {
      report_warning(_("Invalid DIE in debug info; failed to reduce debug info"));
      return false;
    }
    uint64_t new_code = found->second.first;
    uint64_t attr_bytes = static_cast<uint64_t>(die - attributes);
    uint64_t code_length = uleb128_byte_count(new_code);
    if (!dwarf64) {
      // The length leaves out its own 4 bytes. With 20 attribute bytes and a one-byte code it is
      // 20 + 1 + 7 = 28, and the unit takes 32 bytes.
      append_fixed<big_endian>(out, attr_bytes + code_length + 7, 4);
      append_fixed<big_endian>(out, version, 2);
      // Every unit now uses the merged table, which starts at offset 0.
      append_fixed<big_endian>(out, 0, 4);
    } else {
      append_fixed<big_endian>(out, 0xffffffff, 4);
      append_fixed<big_endian>(out, attr_bytes + code_length + 11, 8);
      append_fixed<big_endian>(out, version, 2);
      append_fixed<big_endian>(out, 0, 8);
    }
    out->push_back(static_cast<unsigned char>(address_size));
    append_uleb128(out, new_code);
    // The values are copied unchanged, so offsets into other sections keep their old numbers.
    out->insert(out->end(), attributes, die);
    p = unit_end;
  }
  return true;
}

// The template is defined here and only declared in the header, so both byte orders must be
// instantiated for other callers.
template bool reduce_debug_info<false>(const unsigned char*, uint64_t, const std::vector<unsigned char>&,
                                       const Reduced_abbrev_map&, std::vector<unsigned char>*);
template bool reduce_debug_info<true>(const unsigned char*, uint64_t, const std::vector<unsigned char>&,
                                      const Reduced_abbrev_map&, std::vector<unsigned char>*);

// The sections.

Output_reduced_debug_abbrev_section::Output_reduced_debug_abbrev_section(const char* name, uint32_t type,
                                                                         uint64_t flags)
    : Output_section(name, type, flags) {
  set_requires_postprocessing();
  set_after_input_sections();
}

bool Output_reduced_debug_abbrev_section::reduce() {
  // failed_ decides even when sized_ is set, because give_up() can come after a successful
  // reduction.
  if (sized_ || failed_) return !failed_;
  internal_assert(postprocessing_buffer() != nullptr);
  // Fills the buffer with the unreduced contents, which do_write also needs if the reduction
  // fails.
  write_to_postprocessing_buffer();
  if (!reduce_debug_abbrev(postprocessing_buffer(), current_data_size(), &data_, &map_, &abbrev_count_)) {
    failed_ = true;
    data_.clear();
    map_.clear();
    return false;
  }
  sized_ = true;
  return true;
}

void Output_reduced_debug_abbrev_section::set_final_data_size() {
  bool reduced = reduce();
  // The units must be tried before the size is fixed, since their failure brings back the
  // unreduced table and its larger or smaller size. Their reduce() calls back into this one, which
  // returns at once because sized_ is set.
  if (reduced && info_ != nullptr && !info_->reduce()) {
    failed_ = true;
    reduced = false;
  }
  set_data_size(reduced ? data_.size() : current_data_size());
}

void Output_reduced_debug_abbrev_section::do_write(Output_image_file* file) {
  unsigned char* view = file->get_output_view(offset(), static_cast<int64_t>(data_size()));
  // Must match the choice made when the size was set, as data_size() bytes are copied from
  // whichever source is picked.
  const unsigned char* source = failed_ ? postprocessing_buffer() : data_.data();
  if (data_size() != 0) memcpy(view, source, data_size());
}

Output_reduced_debug_info_section::Output_reduced_debug_info_section(const char* name, uint32_t type, uint64_t flags)
    : Output_section(name, type, flags) {
  set_requires_postprocessing();
  set_after_input_sections();
}

bool Output_reduced_debug_info_section::reduce() {
  if (done_) return !failed_;
  // Set before the work, so a failed attempt is remembered too and the buffer is filled just once.
  done_ = true;
  internal_assert(postprocessing_buffer() != nullptr);
  write_to_postprocessing_buffer();
  // With no usable table the units stay whole, and the abbreviation section needs no give_up()
  // since it has failed already or was never attached.
  if (abbrev_ == nullptr || !abbrev_->reduce()) {
    failed_ = true;
    return false;
  }
  bool reduced = link_params->target().is_big_endian()
                     ? reduce_debug_info<true>(postprocessing_buffer(), current_data_size(), abbrev_->reduced_bytes(),
                                               abbrev_->mapping(), &data_)
                     : reduce_debug_info<false>(postprocessing_buffer(), current_data_size(), abbrev_->reduced_bytes(),
                                                abbrev_->mapping(), &data_);
  if (!reduced) {
    failed_ = true;
    data_.clear();
    // The table was reduced successfully, but the units kept their old codes, so it must be
    // written unreduced as well.
    abbrev_->give_up();
  }
  return reduced;
}

void Output_reduced_debug_info_section::set_final_data_size() {
  bool reduced = reduce();
  set_data_size(reduced ? data_.size() : current_data_size());
}

void Output_reduced_debug_info_section::do_write(Output_image_file* file) {
  unsigned char* view = file->get_output_view(offset(), static_cast<int64_t>(data_size()));
  const unsigned char* source = failed_ ? postprocessing_buffer() : data_.data();
  if (data_size() != 0) memcpy(view, source, data_size());
}

}  // namespace quarry
