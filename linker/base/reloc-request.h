// What a back end's relocation hooks are handed: one request per pass over
// one relocation section of an input object. The reference scan, the
// relocation scan and the -r and --emit-relocs scans take a Scan_request,
// the application a Relocate_request and the rewriting of the relocations
// for -r and --emit-relocs a Relocate_relocs_request. The caller fills one
// on its stack and passes it by const reference; nothing in it is copied
// per relocation, and the generic loops of linker/relocs/target-reloc.h take
// its fields as they are. The record of the section in hand that the
// application's requests point to, Relocate_info, is here too: an
// incremental update's replay makes one as the relocation pass does.
#ifndef LINKER_BASE_RELOC_REQUEST_H
#define LINKER_BASE_RELOC_REQUEST_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace quarry {

class Global_symbol_table;
class Output_layout;
class Output_section;
class Reloc_strategy_record;
class Reloc_symbol_overrides;
template <int size, bool big_endian>
class Sized_relobj_file;
template <int size>
class Local_merge_maps;

// What the relocation pass hands a target for one relocation section (also
// spelled Reloc_section_info). One record serves a whole range of sections;
// the per-section fields change as the pass moves on.
template <int size, bool big_endian>
struct Relocate_info {
  const Global_symbol_table* symbol_table = nullptr;
  const Output_layout* output_layout = nullptr;
  Sized_relobj_file<size, big_endian>* relocated_object = nullptr;
  unsigned int reloc_index = 0;
  const unsigned char* reloc_header = nullptr;
  Reloc_strategy_record* relocatable_record = nullptr;
  unsigned int data_index = 0;
  const unsigned char* data_header = nullptr;
  // The filled merged-section maps of the object's local section symbols,
  // for the time of the object's relocation pass; null outside it.
  const Local_merge_maps<size>* local_merge_maps = nullptr;
};
template <int size, bool big_endian>
using Reloc_section_info = Relocate_info<size, big_endian>;

// The relocation section of OBJECT at PRELOCS, RELOC_COUNT records of type
// SH_TYPE (SHT_REL or SHT_RELA), applies to section DATA_SHNDX, which goes
// to OUTPUT_SECTION (null where garbage collection has not placed it yet).
// NEEDS_SPECIAL_OFFSET_HANDLING: the section's offset in its output section
// is not fixed. PLOCAL_SYMBOLS: the object's LOCAL_SYMBOL_COUNT local
// symbols, read with the relocations. DATA_SIZE: the data section's size,
// read from its header with them (the scan, one object after another,
// would otherwise look the header up again for every section).
template <int size, bool big_endian>
struct Scan_request {
  Global_symbol_table* symtab;
  Output_layout* layout;
  Sized_relobj_file<size, big_endian>* object;
  unsigned int data_shndx;
  unsigned int sh_type;
  const unsigned char* prelocs;
  size_t reloc_count;
  Output_section* output_section;
  bool needs_special_offset_handling;
  size_t local_symbol_count;
  const unsigned char* plocal_symbols;
  uint64_t data_size;
  // The records of the object's relocation section scanned next when it
  // has this one's type, which a scan may fetch ahead of their turn; null
  // otherwise.
  const unsigned char* next_prelocs = nullptr;
  size_t next_reloc_count = 0;
};

// The application of the relocations at PRELOCS to VIEW, the data
// section's bytes at VIEW_ADDRESS (with NEEDS_SPECIAL_OFFSET_HANDLING, the
// whole output section). A set entry of OVERRIDES (which may be null)
// applies that relocation against its symbol instead.
template <int size, bool big_endian>
struct Relocate_request {
  using Address = std::conditional_t<size == 32, uint32_t, uint64_t>;
  const Relocate_info<size, big_endian>* relinfo;
  unsigned int sh_type;
  const unsigned char* prelocs;
  size_t reloc_count;
  Output_section* output_section;
  bool needs_special_offset_handling;
  unsigned char* view;
  Address view_address;
  uint64_t view_size;
  const Reloc_symbol_overrides* overrides;
};

// The output relocations for the relocations at PRELOCS, written into
// RELOC_VIEW by the strategy codes their scan recorded. VIEW is the data
// section's bytes at VIEW_ADDRESS; OFFSET_IN_OUTPUT_SECTION is all ones
// when the data section has no fixed offset.
template <int size, bool big_endian>
struct Relocate_relocs_request {
  using Address = std::conditional_t<size == 32, uint32_t, uint64_t>;
  const Relocate_info<size, big_endian>* relinfo;
  unsigned int sh_type;
  const unsigned char* prelocs;
  size_t reloc_count;
  Output_section* output_section;
  Address offset_in_output_section;
  unsigned char* view;
  Address view_address;
  uint64_t view_size;
  unsigned char* reloc_view;
  uint64_t reloc_view_size;
};

}  // namespace quarry

#endif
