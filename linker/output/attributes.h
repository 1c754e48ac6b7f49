// Object attribute sections (".ARM.attributes", ".gnu.attributes"): the
// published build-attributes layout, format version 'A', then one
// subsection per vendor, each holding file-scope tag/value pairs. This is
// the in-memory model of one such section, its reader, its size and its
// writer; the back ends that use attributes parse every input's section,
// merge them by their own rules into one set and place an
// Output_attributes_section_data for it.
#ifndef LINKER_OUTPUT_ATTRIBUTES_H
#define LINKER_OUTPUT_ATTRIBUTES_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "linker/output/output-data.h"

namespace quarry {

// One attribute: an integer, a string, or both, as the tag's type says.
struct Attribute_value {
  enum : int { has_integer = 1, has_string = 2, no_default = 4 };
  int type = 0;
  uint32_t integer = 0;
  std::string text;

  // An attribute at its default is neither counted nor written.
  bool is_default() const {
    return (!(type & has_integer) || integer == 0) && (!(type & has_string) || text.empty()) && !(type & no_default);
  }
};

// Tag 32 of both vendors: an integer flag and the name of a tool chain.
inline constexpr int tag_compatibility = 32;
// Tags 0 to 70 have slots of their own; higher tags go to a map.
inline constexpr int known_attribute_count = 71;

// The attributes of one vendor subsection.
class Vendor_object_attributes {
 public:
  enum Vendor : int { processor = 0, toolchain = 1 };

  explicit Vendor_object_attributes(int vendor) : vendor_(vendor) {}
  Vendor_object_attributes(const Vendor_object_attributes& other);
  Vendor_object_attributes& operator=(const Vendor_object_attributes&) = delete;

  int vendor() const { return vendor_; }
  // The subsection's name: the target's vendor for the processor (null
  // when the target has none), "gnu" for the tool chain.
  const char* vendor_name() const;

  Attribute_value* attribute_for_tag(int tag);
  const Attribute_value* attribute_for_tag(int tag) const;
  // Gives TAG its type and returns its attribute; a tag above 70 that the
  // set holds already is refused (internal error).
  Attribute_value* new_attribute(int tag);
  // Drops TAG (above 70) from the set; a merge deletes what the inputs do
  // not agree on.
  void erase_attribute(int tag) { other_.erase(tag); }

  const Attribute_value* known_attributes() const { return known_; }
  const std::map<int, std::unique_ptr<Attribute_value>>& other_attributes() const { return other_; }

 private:
  int vendor_;
  Attribute_value known_[known_attribute_count];
  std::map<int, std::unique_ptr<Attribute_value>> other_;
};

// Both vendor subsections of one section: [0] processor, [1] tool chain.
class Attributes_section_data {
 public:
  // Parses CONTENTS (SIZE bytes), which may be null or empty. NAME names the
  // input in messages about a damaged section.
  Attributes_section_data(const unsigned char* contents, size_t size, const char* name = nullptr);
  Attributes_section_data(const Attributes_section_data& other) : vendors_{other.vendors_[0], other.vendors_[1]} {}
  Attributes_section_data& operator=(const Attributes_section_data&) = delete;

  Vendor_object_attributes& vendor(int which);
  const Vendor_object_attributes& vendor(int which) const;

 private:
  void parse(const unsigned char* contents, size_t size, const char* name);
  Vendor_object_attributes vendors_[2];
};

// The type bits of TAG for VENDOR.
int attribute_arg_type(int vendor, int tag);
bool attribute_values_match(const Attribute_value& a, const Attribute_value& b);
// Checks tag 32 of INPUT against OUTPUT for both vendors; reports the
// incompatibilities as errors naming INPUT_NAME.
void check_compatibility_tag(const Attributes_section_data& output, const char* input_name,
                             const Attributes_section_data& input);

size_t attribute_size(const Attribute_value& attribute, int tag);
size_t vendor_section_size(const Vendor_object_attributes& set);
size_t attributes_section_size(const Attributes_section_data& data);
void write_attribute(const Attribute_value& attribute, int tag, std::vector<unsigned char>* bytes);
void write_vendor_section(const Vendor_object_attributes& set, std::vector<unsigned char>* bytes);
void write_attributes_section(const Attributes_section_data& data, std::vector<unsigned char>* bytes);
void append_target_uint32(std::vector<unsigned char>* bytes, uint32_t value);
uint32_t read_target_uint32(const unsigned char** cursor);

// The output's attribute section; it writes ATTRIBUTES, which it does not
// own.
class Output_attributes_section_data : public Output_section_data {
 public:
  explicit Output_attributes_section_data(const Attributes_section_data* attributes)
      : Output_section_data(1), attributes_(attributes) {}
  void do_write(Output_image_file* file) override;
  void set_final_data_size() override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  const Attributes_section_data* attributes_;
};

}  // namespace quarry

#endif
