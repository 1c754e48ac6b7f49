// The x86-64 relocation types as data: each type's name and the kinds of
// reference it makes, which decide with the symbol whether it needs a PLT
// entry, a dynamic relocation or a copy; and the choices the scan and the
// application take alike.
#include "linker/targets/x86-64/reloc-types-x86-64.h"

#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/x86-64/reloc-numbers-x86-64.h"

namespace quarry::x86_64 {

using namespace elf;

namespace {

struct Reloc_row {
  const char* name;
  uint8_t kinds;
};

// Indexed by type, 0 to 42. The types a dynamic linker applies (COPY,
// GLOB_DAT, JUMP_SLOT, RELATIVE, the TLS words, TLSDESC, IRELATIVE) and the
// size types reference nothing a link could reserve for.
constexpr Reloc_row reloc_rows[] = {
    {"R_X86_64_NONE", 0},
    {"R_X86_64_64", ref_absolute},
    {"R_X86_64_PC32", ref_relative},
    {"R_X86_64_GOT32", ref_absolute},
    {"R_X86_64_PLT32", ref_relative | ref_call},
    {"R_X86_64_COPY", 0},
    {"R_X86_64_GLOB_DAT", 0},
    {"R_X86_64_JUMP_SLOT", 0},
    {"R_X86_64_RELATIVE", 0},
    {"R_X86_64_GOTPCREL", ref_absolute},
    {"R_X86_64_32", ref_absolute},
    {"R_X86_64_32S", ref_absolute},
    {"R_X86_64_16", ref_absolute},
    {"R_X86_64_PC16", ref_relative},
    {"R_X86_64_8", ref_absolute},
    {"R_X86_64_PC8", ref_relative},
    {"R_X86_64_DTPMOD64", 0},
    {"R_X86_64_DTPOFF64", ref_tls},
    {"R_X86_64_TPOFF64", 0},
    {"R_X86_64_TLSGD", ref_tls},
    {"R_X86_64_TLSLD", ref_tls},
    {"R_X86_64_DTPOFF32", ref_tls},
    {"R_X86_64_GOTTPOFF", ref_tls},
    {"R_X86_64_TPOFF32", ref_tls},
    {"R_X86_64_PC64", ref_relative},
    {"R_X86_64_GOTOFF64", ref_relative},
    {"R_X86_64_GOTPC32", 0},
    {"R_X86_64_GOT64", ref_absolute},
    {"R_X86_64_GOTPCREL64", ref_absolute},
    {"R_X86_64_GOTPC64", 0},
    {"R_X86_64_GOTPLT64", ref_absolute},
    {"R_X86_64_PLTOFF64", ref_relative | ref_call},
    {"R_X86_64_SIZE32", 0},
    {"R_X86_64_SIZE64", 0},
    {"R_X86_64_GOTPC32_TLSDESC", ref_tls},
    {"R_X86_64_TLSDESC_CALL", ref_tls},
    {"R_X86_64_TLSDESC", 0},
    {"R_X86_64_IRELATIVE", 0},
    {"R_X86_64_RELATIVE64", 0},
    {"R_X86_64_PC32_BND", ref_relative},
    {"R_X86_64_PLT32_BND", ref_relative | ref_call},
    {"R_X86_64_GOTPCRELX", ref_absolute},
    {"R_X86_64_REX_GOTPCRELX", ref_absolute},
};
static_assert(sizeof reloc_rows / sizeof reloc_rows[0] == R_X86_64_REX_GOTPCRELX + 1);

// Defined in this link (a regular object or the linker), not preemptible.
bool binds_locally(const Global_symbol* symbol) {
  return !symbol->is_from_dynobj() && !symbol->is_undefined() && !symbol->is_preemptible();
}

}  // namespace

uint8_t reference_kinds(unsigned int type) {
  return type < sizeof reloc_rows / sizeof reloc_rows[0] ? reloc_rows[type].kinds : 0;
}

bool is_dynamic_only(unsigned int type) {
  switch (type) {
    case R_X86_64_COPY:
    case R_X86_64_GLOB_DAT:
    case R_X86_64_JUMP_SLOT:
    case R_X86_64_RELATIVE:
    case R_X86_64_DTPMOD64:
    case R_X86_64_TPOFF64:
    case R_X86_64_TLSDESC:
    case R_X86_64_IRELATIVE:
      return true;
    default:
      return false;
  }
}

const char* reloc_name(unsigned int type) {
  if (type < sizeof reloc_rows / sizeof reloc_rows[0]) return reloc_rows[type].name;
  if (type == R_X86_64_GNU_VTINHERIT) return "R_X86_64_GNU_VTINHERIT";
  if (type == R_X86_64_GNU_VTENTRY) return "R_X86_64_GNU_VTENTRY";
  return nullptr;
}

Tls_relaxation_kind optimize_tls_reloc(bool output_is_shared, bool is_final, unsigned int type) {
  // A shared object cannot know any module's TLS offset.
  if (output_is_shared) return tls_no_relaxation;
  switch (type) {
    case R_X86_64_TLSGD:
    case R_X86_64_GOTPC32_TLSDESC:
    case R_X86_64_TLSDESC_CALL:
      // An executable's own variables sit at a fixed offset from the thread
      // pointer; another module's are reached through an initial-exec GOT
      // entry.
      return is_final ? tls_to_local_exec : tls_to_initial_exec;
    case R_X86_64_TLSLD:
    case R_X86_64_DTPOFF32:
    case R_X86_64_DTPOFF64:
      // Local dynamic names the executable's own block.
      return tls_to_local_exec;
    case R_X86_64_GOTTPOFF:
      return is_final ? tls_to_local_exec : tls_no_relaxation;
    case R_X86_64_TPOFF32:
      return tls_no_relaxation;
    default:
      internal_unreachable();
  }
}

bool is_ifunc_binding_locally(const Global_symbol* symbol) {
  return symbol->type() == STT_GNU_IFUNC && binds_locally(symbol);
}

bool global_may_load_as_lea(const Global_symbol* symbol, bool output_is_shared) {
  // The load's value is the symbol's address, which lea gives directly
  // when the address is this output's and fixed relative to the code.
  // _DYNAMIC is left alone: code reads its GOT word as the link-time
  // address of .dynamic.
  return symbol->type() != STT_GNU_IFUNC && symbol->is_defined() && !symbol->is_from_dynobj() &&
         !symbol->is_predefined() && !symbol->is_preemptible() &&
         !(output_is_shared && symbol->visibility() == STV_PROTECTED) && std::strcmp(symbol->name(), "_DYNAMIC") != 0;
}

bool global_may_call_direct(const Global_symbol* symbol) {
  return symbol->type() != STT_GNU_IFUNC && symbol->is_defined() && !symbol->is_from_dynobj() &&
         !symbol->is_preemptible();
}

}  // namespace quarry::x86_64
