// The operation the ARM relocation application runs for each relocation
// type. The application dispatches on it, so a type that the property
// table calls implemented and that has no operation here is a table and
// an applier that disagree, never a place left silently as it was.
#ifndef LINKER_TARGETS_ARM_APPLY_ARM_H
#define LINKER_TARGETS_ARM_APPLY_ARM_H

#include <cstdint>

namespace quarry::arm {

enum class Apply_operation : uint8_t {
  none,       // no operation: the type never reaches the applier
  unchanged,  // the place is left as it is (R_ARM_NONE, R_ARM_PC24, ...)
  abs32,
  abs32_noi,
  rel32,
  rel32_noi,
  gotoff32,
  base_prel,
  base_abs,
  got_word,  // R_ARM_GOT_BREL, R_ARM_GOT_PREL
  abs16,
  abs8,
  abs12,
  thumb_abs5,
  thumb_pc8,
  prel31,
  movw_abs,
  movt_abs,
  movw_prel,
  movw_brel,
  movt_prel,
  movt_brel,
  thumb_movw_abs,
  thumb_movt_abs,
  thumb_movw_prel,
  thumb_movw_brel,
  thumb_movt_prel,
  thumb_movt_brel,
  thumb_jump19,
  thumb_jump6,
  thumb_jump8,
  thumb_jump11,
  thumb_alu_prel,
  thumb_pc12,
  thumb_branch,
  arm_branch,
  group,  // the ALU, LDR, LDRS and LDC group relocations
  v4bx,
  tls,
};

// The operation for TYPE, after R_ARM_TARGET1 and R_ARM_TARGET2 have been
// replaced by the types they stand for (they themselves have none).
Apply_operation apply_operation(unsigned int type);

}  // namespace quarry::arm

#endif
