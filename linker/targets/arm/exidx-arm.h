// The ARM unwind index of a final link. The unwinder searches .ARM.exidx
// as one table sorted by the code it covers, each 8-byte entry covering
// code from its function up to the next entry's, so the index tables of the
// inputs are put in the output order of their code; an entry that repeats
// the one before it goes, and where code without a table of its own
// follows code with one, an EXIDX_CANTUNWIND entry ends the coverage.
#ifndef LINKER_TARGETS_ARM_EXIDX_ARM_H
#define LINKER_TARGETS_ARM_EXIDX_ARM_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "linker/output/output-data.h"

namespace quarry {

class Global_symbol_table;
class Object_registry;
class Output_layout;
template <bool big_endian>
class Arm_relobj;
template <bool big_endian>
class Target_arm;
struct Exidx_input_record;

namespace arm {

// One synthetic entry: from the end of code section TEXT_SHNDX of OBJECT on,
// nothing can be unwound.
template <bool big_endian>
class Exidx_cantunwind : public Output_section_data {
 public:
  Exidx_cantunwind(const Target_arm<big_endian>* target, Arm_relobj<big_endian>* object, unsigned int text_shndx)
      : Output_section_data(8, 4, true), target_(target), object_(object), text_shndx_(text_shndx) {}
  void do_write(Output_image_file* file) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;

 private:
  const Target_arm<big_endian>* target_;
  Arm_relobj<big_endian>* object_;
  unsigned int text_shndx_;
};

// An input index table without the entries that repeat their
// predecessors. The map's keys are the last input bytes of runs of the
// input; the values their output offsets, -1 for a deleted run.
template <bool big_endian>
class Exidx_merged_section : public Output_relaxed_input_section {
 public:
  using Offset_map = std::map<int64_t, int64_t>;
  Exidx_merged_section(Arm_relobj<big_endian>* object, const Exidx_input_record& record, Offset_map map,
                       uint32_t deleted, const unsigned char* contents);
  void do_write(Output_image_file* file) override;
  void do_print_to_mapfile(Map_file_writer*) const override {}

 protected:
  bool do_map_input_offset(const Relobj* object, uint32_t shndx, uint64_t offset,
                           int64_t* output_offset) const override;

 private:
  Offset_map map_;
  uint32_t input_size_;
  std::vector<unsigned char> contents_;
};

// Puts the index tables of the link's one SHT_ARM_EXIDX output section in
// the order of their code and completes their coverage. Run once, in the
// first relaxation pass, after the stub groups are made.
template <bool big_endian>
void fix_exidx_coverage(Target_arm<big_endian>* target, Output_layout* layout, const Object_registry* objects,
                        Global_symbol_table* symtab, bool merge_exidx_entries);

// What one pass over an index table in code order decides: the bytes to
// delete and the runs of the input they leave. The state carries from
// one table to the next.
struct Exidx_merge_state {
  enum Kind { none, cantunwind, inline_entry, table } last_kind = none;
  uint32_t last_inline = 0;
};
// Returns the deleted byte count of the SIZE bytes of CONTENTS (second
// words read in BIG_ENDIAN order), filling MAP when some but not all
// entries go.
uint32_t process_exidx_entries(const unsigned char* contents, uint32_t size, bool big_endian, bool merge,
                               Exidx_merge_state* state, std::map<int64_t, int64_t>* map);

}  // namespace arm
}  // namespace quarry

#endif
