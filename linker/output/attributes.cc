// Reading, sizing and writing object attribute sections. Input sections
// are untrusted: every length is cut to what is left, every value is read
// only inside its sub-subsection, and a damaged section is reported once
// and read no further; nothing here reads past the section's bytes.
#include "linker/output/attributes.h"

#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/output/layout.h"
#include "linker/output/leb128.h"
#include "linker/output/output-file.h"

namespace quarry {

namespace {

// Null when the target has no attribute vendor, so callers test the result before they compare or
// measure it. The target must be set in link_params by then.
const char* processor_vendor_name() { return link_params->target().attributes_vendor(); }

// The value comes back in 64 bits, so each caller checks the range it needs before narrowing it.
bool read_number(const unsigned char** p, const unsigned char* end, uint64_t* value) {
  return read_uleb128(p, end, value);
}

}  // namespace

const char* Vendor_object_attributes::vendor_name() const {
  if (vendor_ == processor) return processor_vendor_name();
  if (vendor_ == toolchain) return "gnu";
  internal_unreachable();
}

// The map holds unique_ptr values, so each entry is cloned and the two sets share nothing. The
// source is walked in ascending tag order, which makes the end of the new map the right hint every
// time.
Vendor_object_attributes::Vendor_object_attributes(const Vendor_object_attributes& other) : vendor_(other.vendor_) {
  for (int i = 0; i < known_attribute_count; ++i) known_[i] = other.known_[i];
  for (const auto& [tag, value] : other.other_)
    other_.emplace_hint(other_.end(), tag, std::make_unique<Attribute_value>(*value));
}

// Never null for tags 0 to 70, which have a slot whether or not anything was set. Any other tag
// gives null until new_attribute has added it.
Attribute_value* Vendor_object_attributes::attribute_for_tag(int tag) {
  if (tag >= 0 && tag < known_attribute_count) return &known_[tag];
  auto it = other_.find(tag);
  return it == other_.end() ? nullptr : it->second.get();
}

// The cast is sound because the other overload only looks the tag up and changes nothing.
const Attribute_value* Vendor_object_attributes::attribute_for_tag(int tag) const {
  return const_cast<Vendor_object_attributes*>(this)->attribute_for_tag(tag);
}

// For tags 0 to 70 this only resets the type of the existing slot; the integer and text already
// there stay.
Attribute_value* Vendor_object_attributes::new_attribute(int tag) {
  Attribute_value* attribute;
  if (tag >= 0 && tag < known_attribute_count) {
    attribute = &known_[tag];
  } else {
    auto [it, inserted] = other_.emplace(tag, std::make_unique<Attribute_value>());
    if (!inserted) internal_unreachable();
    attribute = it->second.get();
  }
  // This assigns the whole type, so a no_default bit set earlier is lost; a caller that wants the
  // bit adds it afterwards.
  attribute->type = attribute_arg_type(vendor_, tag);
  return attribute;
}

// The processor's types are the target's choice. For the tool chain the tag's parity decides: 4 is
// an integer, 5 a string. Tag 32 is tested first, since as an even tag it would lose its string.
int attribute_arg_type(int vendor, int tag) {
  if (vendor == Vendor_object_attributes::processor) return link_params->target().do_attribute_arg_type(tag);
  if (vendor != Vendor_object_attributes::toolchain) internal_unreachable();
  if (tag == tag_compatibility) return Attribute_value::has_integer | Attribute_value::has_string;
  return (tag & 1) ? Attribute_value::has_string : Attribute_value::has_integer;
}

// Both sets exist at their defaults before parsing starts, so null, empty or damaged contents
// still leave a usable object.
Attributes_section_data::Attributes_section_data(const unsigned char* contents, size_t size, const char* name)
    : vendors_{Vendor_object_attributes(Vendor_object_attributes::processor),
               Vendor_object_attributes(Vendor_object_attributes::toolchain)} {
  parse(contents, size, name);
}

Vendor_object_attributes& Attributes_section_data::vendor(int which) {
  if (which != 0 && which != 1) internal_unreachable();
  return vendors_[which];
}

const Vendor_object_attributes& Attributes_section_data::vendor(int which) const {
  return const_cast<Attributes_section_data*>(this)->vendor(which);
}

// Walks three nested levels: subsections, scopes, then tag/value pairs. For example 'A', 15 0 0 0,
// "gnu" with its NUL, 1, 7 0 0 0, 4, 1 sets tool-chain tag 4 to 1: 15 covers everything after 'A',
// and 7 runs from the scope byte to the end. Attributes stored before damage is found are kept.
void Attributes_section_data::parse(const unsigned char* contents, size_t size, const char* name) {
  if (contents == nullptr || size == 0) return;
  // Only format version 'A' is known; another is not ours to read.
  if (contents[0] != 'A') return;
  const unsigned char* p = contents + 1;
  const unsigned char* const section_end = contents + size;
  const char* processor_name = processor_vendor_name();
  auto damaged = [name] {
    report_warning(_("%s: damaged object attribute section; the rest of it is ignored"),
                   name != nullptr ? name : "attributes");
  };
  while (p < section_end) {
    const unsigned char* subsection = p;
    size_t remaining = static_cast<size_t>(section_end - p);
    // read_target_uint32 checks no bounds itself, so four bytes must be left here.
    if (remaining < 4) return damaged();
    size_t length = read_target_uint32(&p);
    // A subsection length that is too long is cut rather than refused; the levels below are then
    // held to the cut end.
    if (length > remaining) length = remaining;
    // With a length below 4 this end lies before p. The comparison ahead of memchr then keeps the
    // byte count from going negative, and the check after it rejects the subsection.
    const unsigned char* subsection_end = subsection + length;
    // The length covers itself and the vendor name with its NUL.
    const void* nul = p < subsection_end ? std::memchr(p, 0, subsection_end - p) : nullptr;
    if (length < 4 || nul == nullptr) return damaged();
    const char* vendor = reinterpret_cast<const char*>(p);
    p = static_cast<const unsigned char*>(nul) + 1;
    Vendor_object_attributes* set = nullptr;
    if (processor_name != nullptr && std::strcmp(vendor, processor_name) == 0)
      set = &vendors_[Vendor_object_attributes::processor];
    else if (std::strcmp(vendor, "gnu") == 0)
      set = &vendors_[Vendor_object_attributes::toolchain];
    if (set == nullptr) {
      p = subsection_end;
      continue;
    }
    while (p < subsection_end) {
      const unsigned char* scope_start = p;
      uint64_t scope;
      // The order matters: read_number moves p past the scope number, and only then is the room
      // for the four length bytes measured.
      if (!read_number(&p, subsection_end, &scope) || scope > INT32_MAX || subsection_end - p < 4) return damaged();
      size_t scope_length = read_target_uint32(&p);
      // The length counts from the scope number, so with a one-byte number it is at least 5.
      // Without the lower bound, a length of 0 would put p back at scope_start and the loop would
      // never end.
      if (scope_length > static_cast<size_t>(subsection_end - scope_start) ||
          scope_length < static_cast<size_t>(p - scope_start))
        return damaged();
      const unsigned char* scope_end = scope_start + scope_length;
      // Only attributes of the whole file are kept; section and symbol
      // scopes are skipped.
      if (scope != 1) {
        p = scope_end;
        continue;
      }
      while (p < scope_end) {
        uint64_t tag;
        // The limit lets the tag fit an int, so the cast below cannot turn it negative.
        if (!read_number(&p, scope_end, &tag) || tag > INT32_MAX) return damaged();
        const int t = static_cast<int>(tag);
        const int type = attribute_arg_type(set->vendor(), t);
        // A type with neither bit would consume no value bytes, and the value would then be read
        // as the next tag.
        if (set->vendor() == Vendor_object_attributes::processor &&
            (type & (Attribute_value::has_integer | Attribute_value::has_string)) == 0)
          internal_unreachable();
        // The value is read in full before the set is touched, so a damaged one leaves the
        // attribute as it was. The bytes 4, ff ff ff ff 7f give a number above 32 bits, and tag 4
        // keeps its earlier value.
        uint64_t integer = 0;
        const char* text = nullptr;
        if (type & Attribute_value::has_integer) {
          if (!read_number(&p, scope_end, &integer) || integer > UINT32_MAX) return damaged();
        }
        if (type & Attribute_value::has_string) {
          // The NUL must lie inside this scope; the search stops at scope_end, so a string cannot
          // run into the next scope.
          const void* end = p < scope_end ? std::memchr(p, 0, scope_end - p) : nullptr;
          if (end == nullptr) return damaged();
          text = reinterpret_cast<const char*>(p);
          p = static_cast<const unsigned char*>(end) + 1;
        }
        // A tag that comes again replaces what it said before.
        Attribute_value* attribute = set->attribute_for_tag(t);
        if (attribute == nullptr) attribute = set->new_attribute(t);
        // Needed for the known tags, which never pass through new_attribute here and would
        // otherwise keep type 0, count as default and not be written.
        attribute->type = type;
        if (type & Attribute_value::has_integer) attribute->integer = static_cast<uint32_t>(integer);
        if (text != nullptr) attribute->text = text;
      }
      p = scope_end;
    }
    p = subsection_end;
  }
}

// Types are left out, so an attribute never set equals one explicitly set to 0 and an empty
// string.
bool attribute_values_match(const Attribute_value& a, const Attribute_value& b) {
  return a.integer == b.integer && a.text == b.text;
}

void check_compatibility_tag(const Attributes_section_data& output, const char* input_name,
                             const Attributes_section_data& input) {
  // Neither pointer can be null, as tag 32 has a slot of its own. A foreign tool chain name ends
  // the check at once, while a plain mismatch is reported and the next vendor is still checked.
  for (int vendor = 0; vendor < 2; ++vendor) {
    const Attribute_value* in = input.vendor(vendor).attribute_for_tag(tag_compatibility);
    const Attribute_value* out = output.vendor(vendor).attribute_for_tag(tag_compatibility);
    if (in->integer != 0 && in->text != "gnu") {
      report_error(_("%s: must be processed by '%s' toolchain"), input_name, in->text.c_str());
      return;
    }
    if (in->integer != out->integer || in->text != out->text)
      report_error(_("%s: object tag '%d, %s' is incompatible with tag '%d, %s'"), input_name,
                   static_cast<int>(in->integer), in->text.c_str(), static_cast<int>(out->integer), out->text.c_str());
  }
}

// Must count exactly what write_attribute emits. Tag 200 with integer 7 takes 2 + 1 = 3 bytes; tag
// 5 with "cpu" takes 1 + 4 = 5, the NUL included.
size_t attribute_size(const Attribute_value& attribute, int tag) {
  if (attribute.is_default()) return 0;
  size_t size = uleb128_byte_count(static_cast<uint64_t>(tag));
  if (attribute.type & Attribute_value::has_integer) size += uleb128_byte_count(attribute.integer);
  if (attribute.type & Attribute_value::has_string) size += attribute.text.size() + 1;
  return size;
}

size_t vendor_section_size(const Vendor_object_attributes& set) {
  const char* name = set.vendor_name();
  if (name == nullptr) return 0;
  size_t sum = 0;
  // Tags 0 to 3 are not counted, and the writer starts at 4 as well.
  for (int tag = 4; tag < known_attribute_count; ++tag) sum += attribute_size(set.known_attributes()[tag], tag);
  for (const auto& [tag, value] : set.other_attributes()) sum += attribute_size(*value, tag);
  // An empty tool-chain subsection is left out; the processor's is written
  // even when it says nothing.
  if (set.vendor() == Vendor_object_attributes::toolchain && sum == 0) return 0;
  // The 10 is the subsection length (4), the name's NUL (1), the scope byte (1) and the scope
  // length (4). An empty "aeabi" subsection is therefore 5 + 10 = 15 bytes.
  return sum + std::strlen(name) + 10;
}

size_t attributes_section_size(const Attributes_section_data& data) {
  size_t size = vendor_section_size(data.vendor(0)) + vendor_section_size(data.vendor(1));
  // The extra byte is the leading 'A', which is counted only when some subsection follows it.
  return size == 0 ? 0 : size + 1;
}

void write_attribute(const Attribute_value& attribute, int tag, std::vector<unsigned char>* bytes) {
  if (attribute.is_default()) return;
  append_uleb128(bytes, static_cast<uint64_t>(tag));
  if (attribute.type & Attribute_value::has_integer) append_uleb128(bytes, attribute.integer);
  if (attribute.type & Attribute_value::has_string) {
    bytes->insert(bytes->end(), attribute.text.begin(), attribute.text.end());
    bytes->push_back(0);
  }
}

// Call only when vendor_section_size is not 0: that rules out a null name, which strlen could not
// take.
void write_vendor_section(const Vendor_object_attributes& set, std::vector<unsigned char>* bytes) {
  const size_t size = vendor_section_size(set);
  if (size > UINT32_MAX) internal_unreachable();
  const char* name = set.vendor_name();
  const size_t name_length = std::strlen(name);
  append_target_uint32(bytes, static_cast<uint32_t>(size));
  bytes->insert(bytes->end(), name, name + name_length + 1);
  bytes->push_back(1);  // Tag_File: the only scope written
  // Takes off the subsection length and the name with its NUL, leaving the scope byte, this length
  // and the attributes. For "gnu" with one two-byte attribute the size is 15, and 15 - 4 - 4 = 7.
  append_target_uint32(bytes, static_cast<uint32_t>(size - 4 - (name_length + 1)));
  const Target& target = link_params->target();
  for (int i = 4; i < known_attribute_count; ++i) {
    // The target maps a position to the tag written there. It must yield each tag from 4 to 70
    // exactly once, because both lengths above were summed over all of them.
    int tag = target.do_attribute_write_order(i);
    write_attribute(set.known_attributes()[tag], tag, bytes);
  }
  for (const auto& [tag, value] : set.other_attributes()) write_attribute(*value, tag, bytes);
}

// The 'A' goes out even when no subsection follows, whereas attributes_section_size gives 0 then;
// do_write returns before calling this in that case.
void write_attributes_section(const Attributes_section_data& data, std::vector<unsigned char>* bytes) {
  bytes->push_back('A');
  for (int vendor = 0; vendor < 2; ++vendor)
    if (vendor_section_size(data.vendor(vendor)) != 0) write_vendor_section(data.vendor(vendor), bytes);
}

// The byte order is the target's, not the host's: 15 becomes 15 0 0 0 on a little-endian target
// and 0 0 0 15 on a big-endian one.
void append_target_uint32(std::vector<unsigned char>* bytes, uint32_t value) {
  const bool big = link_params->target().is_big_endian();
  for (int k = 0; k < 4; ++k) {
    int shift = big ? 8 * (3 - k) : 8 * k;
    bytes->push_back(static_cast<unsigned char>(value >> shift));
  }
}

// The caller must have made sure that four bytes are left at the cursor, which moves past them.
// Each shifted byte is widened to uint32_t first, so a high top byte does not shift into the sign
// of an int.
uint32_t read_target_uint32(const unsigned char** cursor) {
  const unsigned char* p = *cursor;
  const bool big = link_params->target().is_big_endian();
  uint32_t value = big ? (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]
                       : (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
  *cursor = p + 4;
  return value;
}

// Fixes the size from the set as it stands, so merging must be finished by now; the set must also
// outlive this object.
void Output_attributes_section_data::set_final_data_size() { set_data_size(attributes_section_size(*attributes_)); }

void Output_attributes_section_data::do_write(Output_image_file* file) {
  if (!size_is_final() || !offset_is_set()) internal_unreachable();
  std::vector<unsigned char> bytes;
  bytes.reserve(data_size());
  // An empty section writes nothing.
  if (data_size() == 0) return;
  write_attributes_section(*attributes_, &bytes);
  // Catches a set changed since its size was fixed, or a sizer and writer that disagree, before
  // the copy could overrun the space laid out.
  if (bytes.size() != data_size()) internal_unreachable();
  std::memcpy(own_view(file), bytes.data(), bytes.size());
}

void Output_attributes_section_data::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** attributes"));
}

}  // namespace quarry
