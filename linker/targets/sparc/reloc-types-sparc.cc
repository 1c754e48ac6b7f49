// The tables of reloc-types-sparc.h.
#include "linker/targets/sparc/reloc-types-sparc.h"

#include <array>

#include "linker/targets/sparc/reloc-numbers-sparc.h"

namespace quarry::sparc {

namespace {

using namespace elf;

// Built at compile time with one row for each type from 0 to 88; a type in none of the lists keeps
// 0. The loops assign and do not merge, so a type listed twice would keep only its last kinds. A
// call type therefore carries both of its bits in one list, as type 24 does with absolute and
// call.
constexpr std::array<uint8_t, 89> make_kinds() {
  std::array<uint8_t, 89> kinds{};
  for (unsigned int t : {1u,  2u,  3u,  9u,  12u, 13u, 14u, 15u, 23u, 30u, 31u, 32u, 33u, 34u, 35u,
                         36u, 43u, 44u, 45u, 48u, 49u, 50u, 51u, 52u, 54u, 55u, 82u, 83u, 84u, 85u})
    kinds[t] = ref_absolute;
  for (unsigned int t : {4u, 5u, 6u, 7u, 8u, 16u, 17u, 37u, 38u, 39u, 40u, 41u, 46u, 88u}) kinds[t] = ref_relative;
  for (unsigned int t = R_SPARC_TLS_GD_HI22; t <= R_SPARC_TLS_LE_LOX10; ++t) kinds[t] = ref_tls;
  for (unsigned int t : {24u, 25u, 26u, 29u, 47u}) kinds[t] = ref_absolute | ref_call;
  for (unsigned int t : {18u, 27u, 28u}) kinds[t] = ref_relative | ref_call;
  return kinds;
}

constexpr std::array<uint8_t, 89> kinds_table = make_kinds();

}  // namespace

uint8_t reference_kinds(unsigned int type) { return type < kinds_table.size() ? kinds_table[type] : 0; }

bool is_dynamic_only(unsigned int type) {
  switch (type) {
    case R_SPARC_COPY:
    case R_SPARC_GLOB_DAT:
    case R_SPARC_JMP_SLOT:
    case R_SPARC_RELATIVE:
    case R_SPARC_TLS_DTPMOD32:
    case R_SPARC_TLS_DTPMOD64:
    case R_SPARC_TLS_TPOFF32:
    case R_SPARC_TLS_TPOFF64:
    case R_SPARC_JMP_IREL:
    case R_SPARC_IRELATIVE:
      return true;
    default:
      return false;
  }
}

// TYPE must be the bare low byte of r_info, since type data above it would match no case.
bool dynamic_linker_accepts(int size, unsigned int type) {
  if (type >= 1 && type <= 7) return true;
  switch (type) {
    case R_SPARC_HI22:
    case R_SPARC_LO10:
    case R_SPARC_COPY:
    case R_SPARC_GLOB_DAT:
    case R_SPARC_JMP_SLOT:
    case R_SPARC_RELATIVE:
    case R_SPARC_UA32:
    case R_SPARC_UA16:
    case R_SPARC_TLS_LE_HIX22:
    case R_SPARC_TLS_LE_LOX10:
    case R_SPARC_JMP_IREL:
    case R_SPARC_IRELATIVE:
      return true;
    case R_SPARC_64:
    case R_SPARC_OLO10:
    case R_SPARC_HH22:
    case R_SPARC_HM10:
    case R_SPARC_LM22:
    case R_SPARC_H44:
    case R_SPARC_M44:
    case R_SPARC_L44:
    case R_SPARC_UA64:
    case R_SPARC_TLS_DTPMOD64:
    case R_SPARC_TLS_DTPOFF64:
    case R_SPARC_TLS_TPOFF64:
    case R_SPARC_H34:
      return size == 64;
    case R_SPARC_TLS_DTPMOD32:
    case R_SPARC_TLS_DTPOFF32:
    case R_SPARC_TLS_TPOFF32:
      return size == 32;
    default:
      return false;
  }
}

// The answer must be the same for each relocation of one access sequence, or the sequence would be
// rewritten only in part. In an executable, a general-dynamic access to a symbol of another module
// becomes initial exec, and one to a symbol fixed at link time becomes local exec.
Tls_relaxation_kind optimize_tls_reloc(bool shared, bool is_final, unsigned int type) {
  if (shared) return tls_no_relaxation;
  switch (type) {
    case R_SPARC_TLS_GD_HI22:
    case R_SPARC_TLS_GD_LO10:
    case R_SPARC_TLS_GD_ADD:
    case R_SPARC_TLS_GD_CALL:
      return is_final ? tls_to_local_exec : tls_to_initial_exec;
    // IS_FINAL plays no part here: local-dynamic code names the output's own block, whose distance
    // from the thread pointer is fixed in an executable.
    case R_SPARC_TLS_LDM_HI22:
    case R_SPARC_TLS_LDM_LO10:
    case R_SPARC_TLS_LDM_ADD:
    case R_SPARC_TLS_LDM_CALL:
    case R_SPARC_TLS_LDO_HIX22:
    case R_SPARC_TLS_LDO_LOX10:
    case R_SPARC_TLS_LDO_ADD:
      return tls_to_local_exec;
    case R_SPARC_TLS_IE_HI22:
    case R_SPARC_TLS_IE_LO10:
    case R_SPARC_TLS_IE_LD:
    case R_SPARC_TLS_IE_LDX:
    case R_SPARC_TLS_IE_ADD:
      return is_final ? tls_to_local_exec : tls_no_relaxation;
    default:
      return tls_no_relaxation;
  }
}

}  // namespace quarry::sparc
