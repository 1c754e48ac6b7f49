// --strip-debug-non-line: .debug_abbrev and .debug_info rewritten so that
// every compilation unit keeps its top-level compile-unit entry (the
// line-table reference among its attributes) and loses its children.
#ifndef LINKER_OUTPUT_REDUCED_DEBUG_H
#define LINKER_OUTPUT_REDUCED_DEBUG_H

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "linker/output/output-data.h"

namespace quarry {

// (offset of the table in the unreduced section, old code) -> (new code,
// offset of the attribute list in the reduced bytes).
using Reduced_abbrev_map = std::map<std::pair<uint64_t, uint64_t>, std::pair<uint64_t, uint64_t>>;

// The reductions on plain bytes. Each returns false (after its warning)
// when the input cannot be reduced; the section is then written as it is.
bool reduce_debug_abbrev(const unsigned char* bytes, uint64_t length, std::vector<unsigned char>* out,
                         Reduced_abbrev_map* map, uint32_t* abbrev_count);
// ABBREV is the reduced abbreviation bytes and MAP their mapping.
template <bool big_endian>
bool reduce_debug_info(const unsigned char* bytes, uint64_t length, const std::vector<unsigned char>& abbrev,
                       const Reduced_abbrev_map& map, std::vector<unsigned char>* out);

class Output_reduced_debug_info_section;

// The two reductions stand or fall together: units rewritten against a
// table that is not in the output, or a reduced table under units that
// still use the old one, would both break every reader.
class Output_reduced_debug_abbrev_section : public Output_section {
 public:
  Output_reduced_debug_abbrev_section(const char* name, uint32_t type, uint64_t flags);
  void set_final_data_size() override;
  void do_write(Output_image_file* file) override;
  // The reduction, run once; false when it failed and the section stays
  // as it was.
  bool reduce();
  // The units were left whole: so is the table they use.
  void give_up() { failed_ = true; }
  void set_info(Output_reduced_debug_info_section* info) { info_ = info; }
  const std::vector<unsigned char>& reduced_bytes() const { return data_; }
  const Reduced_abbrev_map& mapping() const { return map_; }

 private:
  Output_reduced_debug_info_section* info_ = nullptr;
  std::vector<unsigned char> data_;
  Reduced_abbrev_map map_;
  bool sized_ = false;
  uint32_t abbrev_count_ = 0;
  bool failed_ = false;
};

class Output_reduced_debug_info_section : public Output_section {
 public:
  Output_reduced_debug_info_section(const char* name, uint32_t type, uint64_t flags);
  void set_abbreviations(Output_reduced_debug_abbrev_section* abbrev) { abbrev_ = abbrev; }
  void set_final_data_size() override;
  void do_write(Output_image_file* file) override;
  // The reduction, run once; false when the units stay as they were.
  bool reduce();

 private:
  std::vector<unsigned char> data_;
  Output_reduced_debug_abbrev_section* abbrev_ = nullptr;
  bool done_ = false;
  bool failed_ = false;
};

}  // namespace quarry

#endif
