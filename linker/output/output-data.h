// The output-data tree: everything written to the output belongs to it.
// Until the output subsystem lands, only what the symbol table reads of it.
#ifndef LINKER_OUTPUT_OUTPUT_DATA_H
#define LINKER_OUTPUT_OUTPUT_DATA_H

#include <cstdint>

namespace quarry {

class Output_section;
class Relobj;

// The order value of an output section inside its segment.
enum Placement_order : int { PLACE_UNSET = 0 };

class Output_data {
 public:
  uint64_t address() const;
  uint64_t data_size() const;
  // The output section the data lies in (the section itself for one).
  Output_section* do_owning_section();
  const Output_section* do_owning_section() const;
};

class Output_section_data : public Output_data {};

// Uninitialised space of a given size, such as the commons' area.
class Output_data_space : public Output_section_data {
 public:
  Output_data_space(uint64_t size, uint64_t alignment, const char* map_name);
  void set_current_data_size(uint64_t size);
};

class Output_section : public Output_data {
 public:
  const char* name() const;
  uint32_t do_out_shndx() const;
  // The offset of the section from the start of the TLS segment.
  uint64_t do_tls_offset() const;
  // The index of the section's own section symbol in .symtab.
  uint32_t symtab_index() const;
  // The output address of OFFSET in input section SHNDX of OBJECT, for
  // contents the section places itself (merged data).
  uint64_t output_address(const Relobj* object, uint32_t shndx, uint64_t offset) const;
  void set_is_small_section();
  void set_is_large_section();
};

// The extended section indexes of a symbol table (SHT_SYMTAB_SHNDX).
class Output_symtab_xindex {
 public:
  void add(uint32_t symbol_index, uint32_t shndx);
};

}  // namespace quarry

#endif
