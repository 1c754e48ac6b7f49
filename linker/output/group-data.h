// The contents of an SHT_GROUP section of relocatable output: the group's
// flags word and its members, which the layout writes as output section
// indexes.
#ifndef LINKER_OUTPUT_GROUP_DATA_H
#define LINKER_OUTPUT_GROUP_DATA_H

#include <cstdint>
#include <vector>

#include "linker/output/layout.h"

namespace quarry {

template <int size, bool big_endian>
class Sized_relobj_file;

// The words of an input group section in relocatable output: the flags
// word and the group's members, each written as its output section index.
template <int size, bool big_endian>
class Output_data_group : public Output_section_data {
 public:
  // Takes over MEMBERS, leaving the caller's vector empty.
  Output_data_group(Sized_relobj_file<size, big_endian>* object, uint64_t entry_count, uint32_t flags,
                    std::vector<unsigned int>* members)
      : Output_section_data(entry_count * 4, 4, true), object_(object), flags_(flags) {
    members_.swap(*members);
  }

  Sized_relobj_file<size, big_endian>* object() const { return object_; }
  uint32_t flags() const { return flags_; }
  const std::vector<unsigned int>& members() const { return members_; }
  // Writing the words and the map line "** group" belong to the layout.
  void do_write(Output_image_file* output) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  Sized_relobj_file<size, big_endian>* object_;
  uint32_t flags_;
  std::vector<unsigned int> members_;
};

}  // namespace quarry

#endif
