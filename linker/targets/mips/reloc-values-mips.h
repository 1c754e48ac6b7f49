// The calculations of MIPS relocations that need no GOT: the field layouts
// of MIPS16 and microMIPS instructions (gathered into one contiguous word
// before a calculation and scattered back after it), the jump types with
// their JAL to JALX conversion, the data, PC-relative, TLS-offset and
// gp-relative types, HI16/LO16 pairs with the _gp_disp forms, and the
// jump-register hint. Each calculation is one step of a record: it reads
// the place when it needs the instruction or the addend, then writes its
// field, or, in a calculate-only step, leaves its value for the next step.
//
// Arithmetic is unsigned at the address width of SIZE and wraps.
#ifndef LINKER_TARGETS_MIPS_RELOC_VALUES_MIPS_H
#define LINKER_TARGETS_MIPS_RELOC_VALUES_MIPS_H

#include <cstdint>
#include <type_traits>
#include <vector>

#include "linker/base/elf.h"
#include "linker/targets/mips/reloc-numbers-mips.h"

namespace quarry::mips {

enum class Reloc_status { ok, overflow, bad_opcode, unaligned_pc };

// The MIPS TLS ABI's offsets of the thread pointer and of DTP-relative
// values from the start of their blocks.
inline constexpr uint64_t tp_offset = 0x7000;
inline constexpr uint64_t dtp_offset = 0x8000;

inline bool is_mips16_reloc(unsigned int r_type) {
  return r_type >= elf::R_MIPS16_26 && r_type <= elf::R_MIPS16_TLS_TPREL_LO16;
}
// The microMIPS types of 32-bit instructions, whose fields are gathered;
// PC7_S1 and PC10_S1 belong to 16-bit instructions.
bool is_gathered_micromips_reloc(unsigned int r_type);

// Rewrites the two halfwords at PLACE as one word whose field is
// contiguous, for the MIPS16 and the gathered microMIPS types; any other
// type leaves the place alone.
template <bool big_endian>
void gather_insn(unsigned char* place, unsigned int r_type);
// The inverse; JAL_LAYOUT writes an R_MIPS16_26 in the layout the
// processor executes rather than the one objects keep its addend in.
template <bool big_endian>
void scatter_insn(unsigned char* place, unsigned int r_type, bool jal_layout);

// The symbol-value record of a step as a function of the addend: S + A,
// which for a local symbol of merged data is no plain sum. A plain
// function and its context, so that a deferred HI16 keeps it by value.
template <int size>
struct Mips_value {
  using Address = std::conditional_t<size == 32, uint32_t, uint64_t>;
  Address (*function)(const void* context, Address addend);
  const void* context;
  Address operator()(Address addend) const { return function(context, addend); }
};

// What one step knows besides the place and its symbol value.
template <int size>
struct Mips_step {
  using Address = typename Mips_value<size>::Address;
  Address addend = 0;   // A, when not extracted from the place
  Address address = 0;  // P
  bool extract_addend = false;
  bool calculate_only = false;
  bool local = false;            // the symbol is a local one
  bool refs_local = false;       // the reference binds inside the output
  bool undefined_weak = false;   // an undefined weak global
  bool cross_mode_jump = false;  // a jump that changes ISA mode
  bool gp_disp = false;          // the symbol is _gp_disp (ELF32)
  Address gp = 0;                // the object's gp
  Address gp0 = 0;               // the gp the object was assembled with
};

// The state one relocation section's steps share: the value a
// calculate-only step left, and the REL high parts waiting for their low
// partner.
template <int size, bool big_endian>
class Mips_relocator {
 public:
  using Address = typename Mips_step<size>::Address;
  struct Pending_hi16 {
    unsigned char* view;
    Address addend;  // the deferred step's A
    unsigned int r_type;
    unsigned int r_sym;
    bool extract_addend;
    Address address;
    bool gp_disp;
    Address gp;
    Mips_value<size> value;
  };

  Address calculated_value = 0;
  bool calculate_only = false;
  std::vector<Pending_hi16> hi16_list;
  std::vector<Pending_hi16> pchi16_list;

  // Leaves VALUE for the next step, or says the step wrote its field.
  void set_result(bool only, Address value) {
    calculate_only = only;
    calculated_value = only ? value : 0;
  }
};

// Whether LO_TYPE completes a deferred HI_TYPE.
bool is_lo16_partner(unsigned int hi_type, unsigned int lo_type);

// R_MIPS_26, R_MIPS16_26 and R_MICROMIPS_26_S1 (the place gathered).
template <int size, bool big_endian>
Reloc_status jump_calculation(unsigned char* place, unsigned int r_type, Mips_value<size> value,
                              const Mips_step<size>& step, Mips_relocator<size, big_endian>* r);

// The data, PC-relative, TLS-offset and gp-relative types and the
// jump-register hint. WRITE_DATA says whether an R_MIPS_32 or R_MIPS_64
// field is written in place (false when a dynamic relocation sets it). The
// caller has checked that the field lies inside the view.
template <int size, bool big_endian>
Reloc_status plain_calculation(unsigned char* place, unsigned int r_type, Mips_value<size> value,
                               const Mips_step<size>& step, bool write_data, Mips_relocator<size, big_endian>* r);

// The high part of a HI16 pair: LO_ADDEND is its LO16's addend (0 for
// RELA).
template <int size, bool big_endian>
Reloc_status apply_hi16(unsigned char* place, unsigned int r_type, Mips_value<size> value,
                        typename Mips_step<size>::Address addend, bool extract_addend,
                        typename Mips_step<size>::Address address, bool gp_disp, typename Mips_step<size>::Address gp,
                        typename Mips_step<size>::Address lo_addend, bool calculate_only,
                        Mips_relocator<size, big_endian>* r);

// A REL HI16 waits in R's list for its LO16 (nothing is written yet).
template <int size, bool big_endian>
void defer_hi16(unsigned char* place, unsigned int r_type, unsigned int r_sym, Mips_value<size> value,
                const Mips_step<size>& step, Mips_relocator<size, big_endian>* r);

// The low part, which in a REL section first completes the waiting HI16s
// of its symbol R_SYM, oldest first.
template <int size, bool big_endian>
Reloc_status lo16_calculation(unsigned char* place, unsigned int r_type, unsigned int r_sym, Mips_value<size> value,
                              const Mips_step<size>& step, Mips_relocator<size, big_endian>* r);

// R_MIPS_PCHI16, the high part of S + A - P rounded as HI16 rounds; in a
// REL section it waits in R's PC list for its PCLO16, whose immediate
// holds the low half of the addend.
template <int size, bool big_endian>
Reloc_status pchi16_calculation(unsigned char* place, unsigned int r_sym, Mips_value<size> value,
                                const Mips_step<size>& step, Mips_relocator<size, big_endian>* r);

// R_MIPS_PCLO16, the low half of S + A - P, which in a REL section first
// completes the waiting PCHI16s of its symbol R_SYM, oldest first.
template <int size, bool big_endian>
Reloc_status pclo16_calculation(unsigned char* place, unsigned int r_sym, Mips_value<size> value,
                                const Mips_step<size>& step, Mips_relocator<size, big_endian>* r);

}  // namespace quarry::mips

#endif
