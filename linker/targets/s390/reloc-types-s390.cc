// The s390 relocation types as data: their groups, the reference kinds of
// each (which follow from the group) and the TLS optimisation.
#include "linker/targets/s390/reloc-types-s390.h"

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/s390/reloc-numbers-s390.h"

namespace quarry::s390 {

using namespace elf;

Group group_of(unsigned int r_type) {
  switch (r_type) {
    case R_390_8:
    case R_390_12:
    case R_390_16:
    case R_390_32:
    case R_390_20:
    case R_390_64:
      return Group::absolute;
    case R_390_PC32:
    case R_390_PC16:
    case R_390_PC16DBL:
    case R_390_PC32DBL:
    case R_390_PC64:
    case R_390_PC12DBL:
    case R_390_PC24DBL:
      return Group::pc_relative;
    case R_390_PLT32:
    case R_390_PLT16DBL:
    case R_390_PLT32DBL:
    case R_390_PLT64:
    case R_390_PLT12DBL:
    case R_390_PLT24DBL:
      return Group::plt_call;
    case R_390_GOT12:
    case R_390_GOT32:
    case R_390_GOT16:
    case R_390_GOT64:
    case R_390_GOTENT:
    case R_390_GOTPLT12:
    case R_390_GOTPLT16:
    case R_390_GOTPLT32:
    case R_390_GOTPLT64:
    case R_390_GOTPLTENT:
    case R_390_GOT20:
    case R_390_GOTPLT20:
      return Group::got_entry;
    case R_390_GOTOFF32:
    case R_390_GOTPC:
    case R_390_GOTPCDBL:
    case R_390_GOTOFF16:
    case R_390_GOTOFF64:
    case R_390_PLTOFF16:
    case R_390_PLTOFF32:
    case R_390_PLTOFF64:
      return Group::got_base;
    case R_390_COPY:
    case R_390_GLOB_DAT:
    case R_390_JMP_SLOT:
    case R_390_RELATIVE:
    case R_390_TLS_DTPMOD:
    case R_390_TLS_DTPOFF:
    case R_390_TLS_TPOFF:
    case R_390_IRELATIVE:
      return Group::dynamic_only;
    case R_390_NONE:
    case R_390_GNU_VTINHERIT:
    case R_390_GNU_VTENTRY:
      return Group::ignored;
    default:
      return is_tls_type(r_type) ? Group::tls : Group::unassigned;
  }
}

uint8_t reference_kinds(unsigned int type) {
  switch (group_of(type)) {
    case Group::absolute:
    case Group::got_entry:
      return ref_absolute;
    case Group::pc_relative:
      return ref_relative;
    case Group::plt_call:
      return ref_call | ref_relative;
    case Group::tls:
      return ref_tls;
    case Group::got_base:
      // GOTOFF is the symbol's distance from the GOT base, PLTOFF its PLT
      // entry's; GOTPC and GOTPCDBL name the GOT base alone.
      if (type == R_390_GOTOFF16 || type == R_390_GOTOFF32 || type == R_390_GOTOFF64) return ref_relative;
      if (type == R_390_PLTOFF16 || type == R_390_PLTOFF32 || type == R_390_PLTOFF64) return ref_call | ref_relative;
      return 0;
    default:
      return 0;
  }
}

bool is_tls_type(unsigned int type) {
  return (type >= R_390_TLS_LOAD && type <= R_390_TLS_LDO64) || type == R_390_TLS_GOTIE20;
}

Tls_relaxation_kind optimize_tls_reloc(bool output_is_shared, bool is_final, unsigned int type) {
  // Code of a shared object may be loaded after start-up, with its TLS
  // block outside the static one: every access stays as compiled.
  if (output_is_shared) return tls_no_relaxation;
  switch (type) {
    case R_390_TLS_LOAD:
    case R_390_TLS_GOTIE32:
    case R_390_TLS_GOTIE64:
    case R_390_TLS_IE32:
    case R_390_TLS_IE64:
      return is_final ? tls_to_local_exec : tls_no_relaxation;
    case R_390_TLS_GDCALL:
    case R_390_TLS_GD32:
    case R_390_TLS_GD64:
      return is_final ? tls_to_local_exec : tls_to_initial_exec;
    case R_390_TLS_LDCALL:
    case R_390_TLS_LDM32:
    case R_390_TLS_LDM64:
    case R_390_TLS_LDO32:
    case R_390_TLS_LDO64:
      return tls_to_local_exec;
    case R_390_TLS_GOTIE12:
    case R_390_TLS_IEENT:
    case R_390_TLS_LE32:
    case R_390_TLS_LE64:
    case R_390_TLS_GOTIE20:
      // These forms name no instruction the link could rewrite.
      return tls_no_relaxation;
    default:
      internal_unreachable();
  }
}

bool uses_irelative_entry(const Global_symbol* symbol) {
  return symbol->type() == STT_GNU_IFUNC && !symbol->is_undefined() && !symbol->is_from_dynobj() &&
         !symbol->is_preemptible();
}

}  // namespace quarry::s390
