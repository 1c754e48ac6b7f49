// The i386 hooks of relocatable (-r) and --emit-relocs links: the input
// relocations are classified for the output and later written again, with
// new symbol indexes, offsets and, for -r, section-symbol addends moved in
// the section's bytes by the section's new place. i386 relocations are
// REL; a RELA section is refused by the relocation scan and its
// relocations reach nothing.
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/input/relobj.h"
#include "linker/relocs/target-reloc.h"
#include "linker/targets/i386/reloc-types-i386.h"
#include "linker/targets/i386/target-i386.h"

namespace quarry {

namespace {

// -r: against a section symbol the addend in the bytes the type touches
// moves with the section. The type's size is read from the table; a type
// a dynamic linker applies, or no type of this ABI, is the object's error.
struct I386_relocatable_classify : Default_relocatable_classify<elf::SHT_RELA> {
  static Reloc_rewrite local_section_strategy(unsigned int r_type) {
    bool unexpected, unknown;
    return rel_section_strategy(ia32::field_size(r_type, &unexpected, &unknown));
  }
};

// Reports the types that cannot stand in an object file, once per
// relocation, as the classification reads them.
void check_types(Sized_relobj_file<32, false>* object, const unsigned char* prelocs, size_t reloc_count) {
  for (size_t i = 0; i < reloc_count; ++i) {
    const unsigned int r_type = reloc_type<32>(elf::Rel<32, false>(prelocs + i * 8).get_r_info());
    bool unexpected, unknown;
    ia32::field_size(r_type, &unexpected, &unknown);
    if (unexpected)
      object->error(_("unexpected reloc %u in object file"), r_type);
    else if (unknown)
      object->error(_("unsupported reloc %u in object file"), r_type);
  }
}

}  // namespace

void Target_i386::scan_relocatable_relocs(const Scan_request<32, false>& request, Reloc_strategy_record* record) {
  if (request.sh_type == elf::SHT_REL) check_types(request.object, request.prelocs, request.reloc_count);
  scan_relocatable_relocs_of_type<32, false, elf::SHT_REL, I386_relocatable_classify>(true, request, record);
}

void Target_i386::emit_relocs_scan(const Scan_request<32, false>& request, Reloc_strategy_record* record) {
  // The scan or the application of the same section reports a RELA
  // section.
  scan_relocatable_relocs_of_type<32, false, elf::SHT_REL, Emit_relocs_classify<elf::SHT_REL>>(false, request, record);
}

void Target_i386::relocate_relocs(const Relocate_relocs_request<32, false>& request) {
  relocate_relocs_of_type<32, false, elf::SHT_REL>(request);
}

}  // namespace quarry
