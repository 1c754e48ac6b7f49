// PA-RISC unwind tables: the 16-byte descriptors of every ".PARISC.unwind"
// section with the function each covers, its address range and the names
// of its flag bits and fields.
//
// Descriptors are 16 bytes in both classes (32-bit segment-relative start
// and end, two flag words), so entries and relocated words are counted in
// 16-byte records and 4-byte words whatever the class.
#include <cstdlib>
#include <cstring>

#include "tools/common/dwarf-display.h"
#include "tools/viewer/arch.h"
#include "tools/viewer/viewer.h"

namespace hexlens {

namespace {

// The section numbers stay 0 until a relocation sets them; start and end hold the table's words
// plus the segment base, or the symbol value plus addend once a relocation is applied.
struct descriptor {
  uint64_t start_section = 0, start = 0;
  uint64_t end_section = 0, end = 0;
  uint32_t word1 = 0, word2 = 0;
};

// Output follows the words from bit 31 down, bit 0 being the least significant, and every name
// carries its own trailing space. With word1 = 0x00430008 and word2 = 0 this prints "Entry_FR=2
// Entry_GR=3 Save_RP ".
void print_flags(const descriptor& d) {
  struct flag {
    uint32_t bit;
    const char* name;
  };
  // The named bits of word1 are split in two tables because the Entry_FR and Entry_GR counts
  // occupy bits 24 to 16, between Entry_SR and Args_stored.
  static const flag first_a[] = {
      {31, "Cannot_unwind "}, {30, "Millicode "}, {29, "Millicode_save_sr0 "}, {25, "Entry_SR "}};
  static const flag first_b[] = {{15, "Args_stored "},
                                 {14, "Variable_Frame "},
                                 {13, "Separate_Package_Body "},
                                 {12, "Frame_Extension_Millicode "},
                                 {11, "Stack_Overflow_Check "},
                                 {10, "Two_Instruction_SP_Increment "},
                                 {9, "Ada_Region "},
                                 {8, "cxx_info "},
                                 {7, "cxx_try_catch "},
                                 {6, "sched_entry_seq "},
                                 {4, "Save_SP "},
                                 {3, "Save_RP "},
                                 {2, "Save_MRP_in_frame "},
                                 {1, "extn_ptr_defined "},
                                 {0, "Cleanup_defined "}};
  static const flag second[] = {
      {31, "MPE_XL_interrupt_marker "}, {30, "HP_UX_interrupt_marker "}, {29, "Large_frame "}, {28, "Pseudo_SP_Set "}};
  for (const flag& f : first_a)
    if ((d.word1 >> f.bit) & 1) printf("%s", f.name);
  unsigned entry_fr = (d.word1 >> 21) & 0xf, entry_gr = (d.word1 >> 16) & 0x1f;
  if (entry_fr) printf("Entry_FR=%d ", static_cast<int>(entry_fr));
  if (entry_gr) printf("Entry_GR=%d ", static_cast<int>(entry_gr));
  for (const flag& f : first_b)
    if ((d.word1 >> f.bit) & 1) printf("%s", f.name);
  for (const flag& f : second)
    if ((d.word2 >> f.bit) & 1) printf("%s", f.name);
  // The low 27 bits are shown as stored, without scaling; a zero size is left out, like the zero
  // register counts.
  unsigned frame = d.word2 & 0x7ffffff;
  if (frame) printf("Total_frame_size=%d ", static_cast<int>(frame));
}

bool dump_hppa_unwind(FILE* file, const unwind_symbols* aux, const section_record* unwind) {
  if (file_header.e_phnum != 0 && !program_headers && !load_program_headers(file)) return false;
  uint64_t base = unwind_segment_base(unwind->sh_addr, unwind->sh_size);
  unsigned char* raw = static_cast<unsigned char*>(
      read_object_bytes(nullptr, file, unwind->sh_offset, 1, unwind->sh_size, _("unwind table")));
  if (!raw) return false;
  // The division drops a trailing partial descriptor, so each read below stays within the sh_size
  // bytes requested.
  uint64_t count = unwind->sh_size / 16;
  descriptor* table =
      count ? static_cast<descriptor*>(checked_array_alloc_or_exit(count, sizeof(descriptor))) : nullptr;
  for (uint64_t i = 0; i < count; ++i) {
    const unsigned char* e = raw + 16 * i;
    // The array comes from a C-style allocation, so the default values are assigned here before
    // the fields are filled in.
    table[i] = descriptor{};
    table[i].start = load_value(e, 4) + base;
    table[i].end = load_value(e + 4, 4) + base;
    table[i].word1 = static_cast<uint32_t>(load_value(e + 8, 4));
    table[i].word2 = static_cast<uint32_t>(load_value(e + 12, 4));
  }
  free(raw);

  // Relocations have to be applied before any row is printed, since both the addresses and the
  // function name depend on them. A RELA section belongs to this table when its sh_info holds the
  // table's section index.
  uint32_t index = section_index_of(unwind);
  for (uint32_t r = 0; r < file_header.e_shnum; ++r) {
    const section_record& rs = section_headers[r];
    if (rs.sh_type != SHT_RELA || rs.sh_info != index) continue;
    relocation_record* relocs = nullptr;
    uint64_t reloc_count = 0;
    if (!read_rela_relocs(file, rs.sh_offset, rs.sh_size, &relocs, &reloc_count)) {
      free(table);
      return false;
    }
    for (uint64_t k = 0; k < reloc_count; ++k) {
      const relocation_record& rel = relocs[k];
      // The symbol index and type share r_info: 24 and 8 bits in a 32-bit object, 32 and 32 in a
      // 64-bit one. A 32-bit r_info of 0x1234 is symbol 0x12, type 0x34.
      uint64_t type = object_is_32bit ? rel.r_info & 0xff : rel.r_info & 0xffffffff;
      const char* name = unwind_reloc_name(EM_PARISC, type);
      if (!name) {
        warn(_("Skipping unknown relocation type: %u\n"), static_cast<unsigned>(type));
        continue;
      }
      // A prefix comparison over 15 characters, so every SEGREL variant passes whatever its
      // suffix.
      if (strncmp(name, "R_PARISC_SEGREL", 15) != 0) {
        warn(_("Skipping unexpected relocation type %s\n"), name);
        continue;
      }
      uint64_t entry = rel.r_offset / 16;
      if (entry >= count) {
        warn(_("Skipping reloc with overlarge offset: %lx\n"), entry);
        continue;
      }
      uint64_t symbol_index = object_is_32bit ? rel.r_info >> 8 : rel.r_info >> 32;
      if (symbol_index >= aux->count) {
        warn(_("Skipping reloc with invalid symbol index: %lu\n"), symbol_index);
        continue;
      }
      const symbol_record& symbol = aux->symbols[symbol_index];
      // The addend is added as an unsigned number, so a negative one wraps to the right
      // difference. The sum replaces the word read from the table instead of being added to it.
      uint64_t value = symbol.st_value + static_cast<uint64_t>(rel.r_addend);
      // An r_offset of 0x24 falls in entry 2 and word (36 % 16) / 4 = 1, the end address. Words 2
      // and 3 are flags, and a relocation against them changes nothing.
      switch ((rel.r_offset % 16) / 4) {
        case 0:
          table[entry].start_section = symbol.st_shndx;
          table[entry].start = value;
          break;
        case 1:
          table[entry].end_section = symbol.st_shndx;
          table[entry].end = value;
          break;
      }
    }
    free(relocs);
  }

  for (uint64_t i = 0; i < count; ++i) {
    const descriptor& d = table[i];
    const char* name = nullptr;
    uint64_t distance = 0;
    // A start without a name and with distance 0 prints as "<>"; a nonzero distance is appended in
    // hex, so 16 bytes past a symbol shows "+10".
    nearest_symbol_at_or_below(aux->funcs, aux->func_count, aux->strings, aux->strings_size,
                               static_cast<uint32_t>(d.start_section), d.start, &name, &distance);
    printf("\n<");
    if (name) printf("%s", name);
    if (distance) printf("+%lx", distance);
    printf(">: [");
    print_address_value(d.start, PREFIX_HEX);
    putchar('-');
    print_address_value(d.end, PREFIX_HEX);
    printf("]\n\t");
    print_flags(d);
  }
  if (count) putchar('\n');
  free(table);
  return true;
}

}  // namespace

bool hppa_unwind_display(FILE* file) {
  // The tables are found by name; in a file without section names, by their
  // type (shown as "<no-name>"): a silent failure would leave the reader
  // nothing to go on.
  unwind_symbols aux;
  // A failure here is only remembered in the result: the tables are still printed with whatever
  // symbols were loaded. Sorting happens once, before the first lookup in dump_hppa_unwind.
  bool ok = load_unwind_symbols(file, &aux, _("Multiple auxillary string tables encountered\n"));
  sort_unwind_functions(&aux);
  bool any = false;
  for (uint32_t i = 0; i < file_header.e_shnum; ++i) {
    const section_record* unwind = section_headers + i;
    if (string_table ? strcmp(section_raw_name(unwind), ".PARISC.unwind") != 0 : unwind->sh_type != SHT_PARISC_UNWIND)
      continue;
    any = true;
    printf(_("\nUnwind section '%s' at offset 0x%lx contains %lu entries:\n"), section_display_name(unwind),
           unwind->sh_offset, unwind->sh_size / 16);
    // One table that cannot be read makes the result false but does not stop the tables after it.
    if (!dump_hppa_unwind(file, &aux, unwind)) ok = false;
  }
  if (!any) printf(_("\nThere are no unwind sections in this file.\n"));
  release_unwind_symbols(&aux);
  return ok;
}

}  // namespace hexlens
