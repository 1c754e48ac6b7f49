// What the unwind displays (-u) share: the object's symbol table with its
// strings, the sorted function symbols that name table entries, the base of
// the segment that holds a table, the few relocation names they test, and
// the choice of display by machine.
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/elf-tool-common/reloc-names.h"
#include "tools/viewer/arch.h"
#include "tools/viewer/viewer.h"

namespace hexlens {

bool load_unwind_symbols(FILE* file, unwind_symbols* aux, const char* multiple_message) {
  bool ok = true;
  for (uint32_t i = 0; section_headers && i < file_header.e_shnum; ++i) {
    const section_record& section = section_headers[i];
    if (section.sh_type != SHT_SYMTAB || section.sh_link >= file_header.e_shnum) continue;
    if (aux->symbols || aux->strings) {
      error("%s", multiple_message);
      ok = false;
      free(aux->symbols);
      free(aux->strings);
      *aux = unwind_symbols{};
    }
    uint64_t count = 0;
    aux->symbols = object_is_32bit ? read_symbols_32(file, &section, &count) : read_symbols_64(file, &section, &count);
    aux->count = aux->symbols ? count : 0;
    const section_record& strings = section_headers[section.sh_link];
    aux->strings =
        static_cast<char*>(read_object_bytes(nullptr, file, strings.sh_offset, 1, strings.sh_size, _("string table")));
    aux->strings_size = aux->strings ? strings.sh_size : 0;
  }
  return ok;
}

void sort_unwind_functions(unwind_symbols* aux) {
  free(aux->funcs);
  aux->funcs = nullptr;
  aux->func_count = 0;
  uint64_t count = 0;
  for (uint64_t i = 0; i < aux->count; ++i)
    if (aux->symbols[i].st_value != 0 && (aux->symbols[i].st_info & 0xf) == STT_FUNC) ++count;
  if (count == 0) return;
  aux->funcs = static_cast<symbol_record*>(malloc(count * sizeof(symbol_record)));
  if (!aux->funcs) return;
  for (uint64_t i = 0; i < aux->count; ++i)
    if (aux->symbols[i].st_value != 0 && (aux->symbols[i].st_info & 0xf) == STT_FUNC)
      aux->funcs[aux->func_count++] = aux->symbols[i];
  qsort(aux->funcs, aux->func_count, sizeof(symbol_record), compare_symbols_by_value);
}

void release_unwind_symbols(unwind_symbols* aux) {
  free(aux->symbols);
  free(aux->strings);
  free(aux->funcs);
  *aux = unwind_symbols{};
}

uint64_t unwind_segment_base(uint64_t address, uint64_t size) {
  if (!program_headers) return 0;
  for (uint32_t i = 0; i < file_header.e_phnum; ++i) {
    const segment_record& p = program_headers[i];
    if (p.p_type != PT_LOAD) continue;
    if (p.p_vaddr <= address && address + size >= address && p.p_vaddr + p.p_memsz >= p.p_vaddr &&
        address + size <= p.p_vaddr + p.p_memsz)
      return p.p_vaddr;
  }
  return 0;
}

const char* unwind_reloc_name(unsigned machine, uint64_t type) {
  // The unwind displays judge a relocation by its ABI name, so a type the
  // listing names is never "unknown" to them.
  if (machine == EM_IA_64) return get_ia64_reloc_type_name(type);
  return elf_names::reloc_type_name(machine, type);
}

bool display_unwind_tables(FILE* file) {
  switch (file_header.e_machine) {
    case EM_ARM:
      return arm_unwind_display(file);
    case EM_IA_64:
      return ia64_process_unwind(file);
    case EM_PARISC:
      return hppa_unwind_display(file);
    case EM_TI_C6000:
      return arm_unwind_display(file);
  }
  printf(_("\nThe decoding of unwind sections for machine type %s is not currently supported.\n"),
         machine_display_name(file_header.e_machine));
  return true;
}

}  // namespace hexlens
