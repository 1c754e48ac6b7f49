// The ARM relocation application: the target's relocate_section runs the
// generic loop with the step below, one switch on the operation of the
// type (apply-arm.h). The addend is the field's own contents, read before
// the field is written. The step works out S (the PLT entry for a symbol
// reached through one), the Thumb bit T of the destination, the bases (the
// place, the GOT's origin, the thread pointer) and hands the value to the
// field operations.
//
// A branch that cannot reach its destination, or must change instruction
// set where no BLX can, goes to the stub the relaxation passes made for it
// under the same key; a branch outside the grouped sections, which has no
// table, is reported as an overflow.

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/segment.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/arm/plt-arm.h"
#include "linker/targets/arm/apply-arm.h"
#include "linker/targets/arm/relobj-arm.h"
#include "linker/targets/arm/reloc-numbers-arm.h"
#include "linker/targets/arm/reloc-types-arm.h"
#include "linker/targets/arm/reloc-values-arm.h"
#include "linker/targets/arm/settings-arm.h"
#include "linker/targets/arm/stub-arm.h"
#include "linker/targets/arm/target-arm.h"

namespace quarry {

namespace arm {

// Sorts a relocation type by the work its field needs. Types whose fields differ only in an
// operand share an operation, and the step looks at the type again for the difference. unchanged
// means the type is known and its field is left as it is, while none means that no operation
// exists; the step treats none as an internal error for an implemented type, so a newly
// implemented row needs a case here too.
Apply_operation apply_operation(unsigned int type) {
  using enum Apply_operation;
  switch (type) {
    case elf::R_ARM_NONE:
    case elf::R_ARM_PC24:
    case elf::R_ARM_TLS_GOTDESC:
    case elf::R_ARM_GNU_VTENTRY:
    case elf::R_ARM_GNU_VTINHERIT:
      return unchanged;
    case elf::R_ARM_ABS32:
      return abs32;
    case elf::R_ARM_ABS32_NOI:
      return abs32_noi;
    case elf::R_ARM_REL32:
      return rel32;
    case elf::R_ARM_REL32_NOI:
      return rel32_noi;
    case elf::R_ARM_GOTOFF32:
      return gotoff32;
    case elf::R_ARM_BASE_PREL:
      return base_prel;
    case elf::R_ARM_BASE_ABS:
      return base_abs;
    // Both forms look up the same GOT entry. They part only in the base subtracted, the GOT origin
    // for R_ARM_GOT_BREL and the place for R_ARM_GOT_PREL, which the step chooses when it writes
    // the word.
    case elf::R_ARM_GOT_BREL:
    case elf::R_ARM_GOT_PREL:
      return got_word;
    case elf::R_ARM_ABS16:
      return abs16;
    case elf::R_ARM_ABS8:
      return abs8;
    case elf::R_ARM_ABS12:
      return abs12;
    case elf::R_ARM_THM_ABS5:
      return thumb_abs5;
    case elf::R_ARM_THM_PC8:
      return thumb_pc8;
    case elf::R_ARM_PREL31:
      return prel31;
    case elf::R_ARM_MOVW_ABS_NC:
      return movw_abs;
    case elf::R_ARM_MOVT_ABS:
      return movt_abs;
    case elf::R_ARM_MOVW_PREL_NC:
      return movw_prel;
    case elf::R_ARM_MOVW_BREL_NC:
    case elf::R_ARM_MOVW_BREL:
      return movw_brel;
    case elf::R_ARM_MOVT_PREL:
      return movt_prel;
    case elf::R_ARM_MOVT_BREL:
      return movt_brel;
    case elf::R_ARM_THM_MOVW_ABS_NC:
      return thumb_movw_abs;
    case elf::R_ARM_THM_MOVT_ABS:
      return thumb_movt_abs;
    case elf::R_ARM_THM_MOVW_PREL_NC:
      return thumb_movw_prel;
    case elf::R_ARM_THM_MOVW_BREL_NC:
    case elf::R_ARM_THM_MOVW_BREL:
      return thumb_movw_brel;
    case elf::R_ARM_THM_MOVT_PREL:
      return thumb_movt_prel;
    case elf::R_ARM_THM_MOVT_BREL:
      return thumb_movt_brel;
    case elf::R_ARM_THM_JUMP19:
      return thumb_jump19;
    case elf::R_ARM_THM_JUMP6:
      return thumb_jump6;
    case elf::R_ARM_THM_JUMP8:
      return thumb_jump8;
    case elf::R_ARM_THM_JUMP11:
      return thumb_jump11;
    case elf::R_ARM_THM_ALU_PREL_11_0:
      return thumb_alu_prel;
    case elf::R_ARM_THM_PC12:
      return thumb_pc12;
    case elf::R_ARM_THM_CALL:
    case elf::R_ARM_THM_XPC22:
    case elf::R_ARM_THM_JUMP24:
      return thumb_branch;
    case elf::R_ARM_PLT32:
    case elf::R_ARM_CALL:
    case elf::R_ARM_JUMP24:
    case elf::R_ARM_XPC25:
      return arm_branch;
    case elf::R_ARM_V4BX:
      return v4bx;
    case elf::R_ARM_TLS_GD32:
    case elf::R_ARM_TLS_LDM32:
    case elf::R_ARM_TLS_IE32:
    case elf::R_ARM_TLS_LDO32:
    case elf::R_ARM_TLS_LE32:
      return tls;
    // This group form lies outside the contiguous range tested in the default case, so it must be
    // named by itself.
    case elf::R_ARM_LDR_PC_G0:
      return group;
    default:
      return type >= elf::R_ARM_ALU_PC_G0_NC && type <= elf::R_ARM_LDC_SB_G2 ? group : none;
  }
}

// Rewrites an ARM state branch to reach S plus the addend in its own field, choosing BL or BLX for
// R_ARM_CALL by the state of the destination. S arrives without the addend and without the Thumb
// bit, and may already be the address of a stub. The opcode is checked before anything is written,
// so wrong_instruction leaves the word as it was.
template <bool big_endian>
Field_result arm_branch(unsigned int type, unsigned char* p, uint32_t s_plus_a_base, bool thumb, uint32_t place,
                        bool weak_without_plt, uint32_t arch, bool fix_arm1176) {
  using Ops = Arm_reloc_ops<big_endian>;
  uint32_t insn = Ops::read32(p);
  const bool is_bl = (insn & 0xff000000u) == 0xeb000000u;
  const bool is_blx = (insn & 0xfe000000u) == 0xfa000000u;
  switch (type) {
    case elf::R_ARM_PLT32:
    case elf::R_ARM_XPC25:
      // Bits 27 to 25 equal to 101 mark the whole B, BL and BLX family, so these two types accept
      // any of the three.
      if (((insn >> 25) & 7) != 5) return Field_result::wrong_instruction;
      break;
    case elf::R_ARM_CALL:
      if (!is_bl && !is_blx) return Field_result::wrong_instruction;
      break;
    case elf::R_ARM_JUMP24: {
      // R_ARM_JUMP24 takes a B under any condition, or a BL only when it is conditional. An
      // unconditional BL, condition 0xe, belongs to R_ARM_CALL, and condition 0xf with these
      // opcodes is a BLX, which is not a jump.
      const uint32_t op = (insn >> 24) & 0xf, cond = insn >> 28;
      if (!((op == 0xa && cond != 0xf) || (op == 0xb && cond < 0xe))) return Field_result::wrong_instruction;
      break;
    }
    default:
      internal_unreachable();
  }
  // The undefined weak case is settled before the addend and the reach are looked at, since a
  // destination near address zero would often be out of range. The top four bits of the old word
  // are kept; the two replacements are the NOP hint and MOV r0, r0.
  if (weak_without_plt) {
    // A call to nothing does nothing.
    const bool nop_hint = arch == 8 || arch == 9 || arch == 10 || arch == 13;
    Ops::write32(p, (insn & 0xf0000000u) | (nop_hint ? 0x0320f000u : 0x01a00000u));
    return Field_result::fits;
  }
  const int32_t addend = Ops::arm_branch_addend(p);
  // The addend normally holds the -8 that makes up for the PC reading two instructions ahead. With
  // S 0x9000, place 0x8000 and addend -8, d is 0xff8 and the field gets 0x3fe; the processor
  // computes 0x8000 + 8 + 0xff8 and arrives at 0x9000.
  const uint32_t dest = s_plus_a_base + static_cast<uint32_t>(addend);
  const int32_t d = static_cast<int32_t>(dest - place);
  const bool in_reach = d >= -0x2000000 && d <= 0x1ffffff;
  const bool call_blx = type == elf::R_ARM_CALL && arch_allows_blx(arch, fix_arm1176);
  if (thumb) {
    // Only a call can switch to Thumb code without a stub.
    if (!call_blx) return Field_result::overflows;
    // BLX has no condition, and bit 24 carries bit 1 of the distance, because Thumb code may start
    // on a halfword. A distance of 0x102 gives opcode byte 0xfb and field 0x40: 0x40 times 4, plus
    // 2, is 0x102 again.
    insn = (insn & 0x00ffffffu) | 0xfa000000u | ((static_cast<uint32_t>(d) >> 1) & 1) << 24;
  } else if (type == elf::R_ARM_CALL) {
    // ARM code is entered by BL: a BLX would switch to Thumb state.
    insn = (insn & 0x00ffffffu) | 0xeb000000u;
  }
  // The top byte now holds the final opcode, with the halfword bit of a BLX, so only the low 24
  // bits are replaced. The word is written even when the distance does not fit; the returned
  // result is what makes the caller report it.
  Ops::write32(p, (insn & 0xff000000u) | ((static_cast<uint32_t>(d) >> 2) & 0xffffff));
  return in_reach ? Field_result::fits : Field_result::overflows;
}

// The Thumb state counterpart of arm_branch, over a pair of halfwords. A destination in ARM state
// is reachable only by a BLX, so a jump, or a call on an architecture without BLX, returns
// overflows without writing and relies on the caller having substituted a stub beforehand.
template <bool big_endian>
Field_result thumb_branch(unsigned int type, unsigned char* p, uint32_t s_plus_base, bool thumb, uint32_t place,
                          bool weak_without_plt, uint32_t arch, bool fix_arm1176, const char* object_name,
                          const char* symbol_name) {
  using Ops = Arm_reloc_ops<big_endian>;
  const uint32_t w = Ops::read_thumb32(p);
  // Bit 12 of the second halfword is set in BL and B.W and clear in BLX. R_ARM_THM_XPC22 therefore
  // demands it clear, R_ARM_THM_JUMP24 demands it set, and R_ARM_THM_CALL takes either.
  const bool h2_bl = (w & 0x1000) != 0;
  switch (type) {
    case elf::R_ARM_THM_XPC22:
      if (h2_bl) return Field_result::wrong_instruction;
      if (thumb)
        report_warning(_("%s: Thumb BLX instruction targets thumb function '%s'."), object_name,
                       symbol_name != nullptr ? symbol_name : "(local)");
      break;
    case elf::R_ARM_THM_JUMP24:
      if (!h2_bl) return Field_result::wrong_instruction;
      break;
    case elf::R_ARM_THM_CALL:
      break;
    default:
      internal_unreachable();
  }
  if (weak_without_plt) {
    if (arch == 8 || arch == 10 || arch == 13)
      Ops::write_thumb32(p, 0xf3af8000u);  // nop.w
    else
      Ops::write_thumb32(p, 0xe000bf00u);  // b .+4; nop
    return Field_result::fits;
  }
  const int32_t addend = Ops::thumb_branch24_addend(p);
  uint32_t dest = s_plus_base + static_cast<uint32_t>(addend);
  const bool blx = arch_allows_blx(arch, fix_arm1176);
  // BLX computes its target from the word-aligned PC.
  if (!thumb && blx) dest = (dest & ~2u) | (place & 2u);
  const int32_t d = static_cast<int32_t>(dest - place);
  const bool thumb2 = arch_has_thumb2(arch);
  // The Thumb-2 encoding has two more distance bits than the older BL pair: about 16 MiB either
  // way against 4 MiB. The same instruction can thus fit for one architecture and overflow for
  // another.
  const bool in_reach = thumb2 ? d >= -0x1000000 && d <= 0xffffff : d >= -0x400000 && d <= 0x3fffff;
  bool bl;
  // The state of the destination decides, not the instruction found: a BLX to Thumb code is turned
  // into a BL, and a BL to ARM code into a BLX where the architecture has one.
  if (thumb) {
    bl = true;
  } else if (blx && (type == elf::R_ARM_THM_CALL || type == elf::R_ARM_THM_XPC22)) {
    bl = false;
  } else {
    // B.W cannot switch to ARM code, nor a BL before ARMv5T: a stub would.
    return Field_result::overflows;
  }
  Ops::write_thumb_branch24(p, static_cast<uint32_t>(d), bl);
  return in_reach ? Field_result::fits : Field_result::overflows;
}

// The bodies are in this source file, so other translation units can link only against the
// instantiations named here, one for each byte order.
template Field_result arm_branch<false>(unsigned int, unsigned char*, uint32_t, bool, uint32_t, bool, uint32_t, bool);
template Field_result arm_branch<true>(unsigned int, unsigned char*, uint32_t, bool, uint32_t, bool, uint32_t, bool);
template Field_result thumb_branch<false>(unsigned int, unsigned char*, uint32_t, bool, uint32_t, bool, uint32_t, bool,
                                          const char*, const char*);
template Field_result thumb_branch<true>(unsigned int, unsigned char*, uint32_t, bool, uint32_t, bool, uint32_t, bool,
                                         const char*, const char*);

}  // namespace arm

namespace {

using namespace elf;
using arm::Field_result;
using arm::Reloc_class;

// The per-relocation step handed to the generic loop. It has no data members, so nothing carries
// over from one relocation to the next; all it needs comes through the arguments, the target and
// the global settings.
template <bool big_endian>
class Relocate_arm {
 public:
  using Address = uint32_t;
  using Rel = elf::Rel<32, big_endian>;
  using Info = Relocate_info<32, big_endian>;
  using Target = Target_arm<big_endian>;
  using Ops = arm::Arm_reloc_ops<big_endian>;
  using Operation = arm::Apply_operation;

  // Applies one relocation: settle the type, check that the field lies in the view, resolve S and
  // T, then let the operation read its addend and write the field. A null gsym means a local
  // symbol, described by psymval instead. Problems with the input are reported at the relocation's
  // location and the step returns, so the loop can go on to the next one.
  void relocate(const Info* relinfo, Target* target, Output_section*, size_t reloc_index, const unsigned char* reloc,
                unsigned int r_type, const Sized_global_symbol<32>* gsym, const Local_symbol_value<32>* psymval,
                unsigned char* place, Address place_address, uint64_t bytes_to_view_end) {
    Rel rel(reloc);
    const off_t r_offset = static_cast<off_t>(rel.get_r_offset());
    // From here on r_type is the type that R_ARM_TARGET1 or R_ARM_TARGET2 stands for under the
    // options. The property lookup, the operation and the field width must all see this type, not
    // the one in the file.
    r_type = target->effective_type(r_type);
    if (arm::arm_reloc_property_index().get_implemented_static_reloc_property(r_type) == nullptr) {
      report_error_at_location(relinfo, reloc_index, r_offset, _("cannot relocate %s in object file"),
                               arm::arm_reloc_property_index().reloc_name_in_error_message(r_type).c_str());
      return;
    }
    const Operation operation = arm::apply_operation(r_type);
    // Every type the table calls implemented has its operation.
    if (operation == Operation::none) internal_unreachable();
    if (operation == Operation::unchanged) return;
    const Reloc_class klass = arm::reloc_class(r_type);
    const unsigned int width = arm::field_size(r_type);
    // This must precede every addend read, as the operations access the field without a bound of
    // their own. A four-byte field with two bytes left in the view is reported here and not
    // touched.
    if (bytes_to_view_end < width) {
      report_error_at_location(relinfo, reloc_index, r_offset, _("reloc has bad offset %zu"),
                               static_cast<size_t>(r_offset));
      return;
    }
    auto* object = relinfo->relocated_object;
    const unsigned int r_sym = reloc_sym<32>(rel.get_r_info());
    const Reloc_settings& options = reloc_settings();
    const int kinds = arm::reference_kinds(r_type);
    const uint32_t p = place_address;
    const uint32_t arch = target->cpu_arch();

    // S, T and the weak-call case.
    uint32_t s = 0;
    bool thumb = false;
    bool weak_without_plt = false;
    bool s_includes_addend = false;
    // GOT and TLS types are concerned with a GOT entry or a TLS offset rather than with a code
    // address, so the PLT, the weak-call case and the Thumb bit are all kept out of S for them.
    const bool got_type = klass == Reloc_class::got || klass == Reloc_class::tls;
    if (gsym != nullptr) {
      // The PLT is asked first, so a weak undefined symbol that has an entry is called through it
      // and is not turned into a no-op. thumb stays false on this path: a PLT entry is entered in
      // ARM state.
      if (!got_type && gsym->has_plt_offset() && gsym->resolves_through_plt(kinds)) {
        s = static_cast<uint32_t>(target->do_plt_address_for_global(gsym));
      } else if (!got_type && is_undefined_and_weak(gsym)) {
        weak_without_plt = true;
      } else {
        s = gsym->value();
        // The Thumb bit is taken out of S and kept apart, so that a form needing the plain address
        // can have it. A function with value 0x8001 gives S 0x8000 and T 1; an R_ARM_ABS32 with
        // addend 0 puts them together again as 0x8001.
        thumb = !got_type &&
                (gsym->type() == STT_ARM_TFUNC || (gsym->type() == STT_FUNC && !gsym->is_undefined() && (s & 1) != 0));
        if (thumb) s &= ~1u;
      }
    } else if (!got_type && psymval->is_ifunc_symbol() && object->local_has_plt_offset(r_sym)) {
      s = static_cast<uint32_t>(target->do_plt_address_for_local(object, r_sym));
    } else if (psymval->holds_plain_value()) {
      s = psymval->value(object, 0);
      const auto* arm_object = dynamic_cast<const Arm_relobj<big_endian>*>(object);
      // A Thumb function's value carries the Thumb bit.
      if (!got_type && !psymval->is_section_symbol() && arm_object != nullptr &&
          arm_object->local_symbol_is_thumb_function(r_sym)) {
        thumb = true;
        s &= ~1u;
      }
    } else {
      // A symbol of merged data: the addend picks the piece.
      s_includes_addend = true;
    }
    const uint32_t t = thumb ? 1 : 0;
    // S + A for an addend read from the field.
    auto s_plus = [&](int32_t addend) -> uint32_t {
      // Merged pieces do not keep their distances in the output, so the value at addend 12 need
      // not be the value at 0 plus 12. The addend has to go into the lookup, not be added to its
      // result.
      if (s_includes_addend) return psymval->value(object, static_cast<uint32_t>(addend));
      return s + static_cast<uint32_t>(addend);
    };
    const uint32_t got_origin = target->has_got() ? static_cast<uint32_t>(target->got_plt_section()->address()) : 0;
    // B(S): the base the SB-relative forms count from.
    // It is known for symbols the linker places: the address of the
    // segment or the data they are defined in (_GLOBAL_OFFSET_TABLE_'s is
    // the GOT's origin).
    auto symbol_base = [&]() -> uint32_t {
      // Without a global symbol only R_ARM_BASE_ABS has a base, the GOT origin; the other forms
      // count from zero.
      if (gsym == nullptr) return r_type == R_ARM_BASE_ABS ? got_origin : 0;
      if (gsym->source() == Global_symbol::IN_OUTPUT_SEGMENT)
        return static_cast<uint32_t>(gsym->output_segment()->vaddr());
      if (gsym->source() == Global_symbol::IN_OUTPUT_DATA) return static_cast<uint32_t>(gsym->output_data()->address());
      return 0;
    };

    // Whether a field is written here rather than by the dynamic relocation
    // the scan made.
    const bool allocated = (elf::Shdr<32, big_endian>(relinfo->data_header).get_sh_flags() & SHF_ALLOC) != 0;
    // Answers false where the field must keep its bare addend. Dynamic relocations here are of the
    // REL kind, whose addend is the field's content: if the loader adds S to a field holding S +
    // A, S is counted twice. Sections that are not loaded get no dynamic relocation, so their
    // fields are written here.
    auto applies_static = [&](bool word32) -> bool {
      if (!allocated) return true;
      // For a local symbol in position-independent output a full word is still written, since a
      // relative relocation only adds the load address to the S + A found there. Narrower absolute
      // fields are left as they are.
      if (gsym == nullptr) return !((options.shared || options.pie) && (kinds & arm::ref_absolute) != 0 && !word32);
      const bool needs = gsym->requires_dynamic_relocation(kinds);
      if ((kinds & arm::ref_absolute) == 0) return !needs;
      if ((kinds & arm::ref_call) != 0 && gsym->has_plt_offset()) return true;
      if (gsym->is_from_dynobj() || gsym->is_undefined()) return !needs;
      // A symbol defined in this output that cannot be preempted is written even when it needs a
      // dynamic relocation, for then the loader has only the load address to add. A preemptible
      // one is looked up at run time, so its field keeps the addend.
      return !(needs && gsym->is_preemptible());
    };

    Field_result result = Field_result::fits;
    switch (operation) {
      case Operation::abs32:
        if (!applies_static(true)) return;
        Ops::patch_word32(place, s_plus(Ops::word_addend(place)) | t);
        break;
      case Operation::abs32_noi:
        if (!applies_static(true)) return;
        Ops::patch_word32(place, s_plus(Ops::word_addend(place)));
        break;
      case Operation::rel32:
        // T is merged in after the addition and before the place is subtracted, so the bit marks
        // the destination address. All arithmetic is unsigned and wraps at 32 bits, which yields
        // the right two's complement word for a destination below the place.
        Ops::patch_word32(place, (s_plus(Ops::word_addend(place)) | t) - p);
        break;
      case Operation::rel32_noi:
        Ops::patch_word32(place, s_plus(Ops::word_addend(place)) - p);
        break;
      case Operation::gotoff32:
        Ops::patch_word32(place, (s_plus(Ops::word_addend(place)) | t) - got_origin);
        break;
      case Operation::base_prel:
        // Against a local symbol the scan has reported it.
        if (gsym == nullptr) return;
        Ops::patch_word32(place, static_cast<uint32_t>(Ops::word_addend(place)) + symbol_base() - p);
        break;
      case Operation::base_abs:
        if (!applies_static(true)) return;
        Ops::patch_word32(place, static_cast<uint32_t>(Ops::word_addend(place)) + symbol_base());
        break;
      case Operation::got_word: {
        uint32_t entry;
        // On false the field stays as it was: got_entry has either reported the missing entry or
        // found an undefined symbol that is reported elsewhere.
        if (!got_entry(relinfo, reloc_index, r_offset, target, r_sym, gsym, arm::got_address, &entry)) return;
        const uint32_t a = static_cast<uint32_t>(Ops::word_addend(place));
        // The origin is the start of .got.plt while the entry lies in the section that got_section
        // returns, so the difference can be negative and wraps. With origin 0x20000, an entry at
        // 0x1fff0 gives 0xfffffff0, that is -16.
        Ops::patch_word32(place, r_type == R_ARM_GOT_BREL ? a + entry - got_origin : a + entry - p);
        break;
      }
      case Operation::abs16:
        if (!applies_static(false)) return;
        result = Ops::patch_data16(place, static_cast<int32_t>(s_plus(Ops::data16_addend(place))));
        break;
      case Operation::abs8:
        if (!applies_static(false)) return;
        result = Ops::patch_data8(place, static_cast<int32_t>(s_plus(Ops::data8_addend(place))));
        break;
      case Operation::abs12:
        if (!applies_static(false)) return;
        result = Ops::patch_arm_imm12(place, s_plus(Ops::arm_imm12_addend(place)));
        break;
      case Operation::thumb_abs5:
        if (!applies_static(false)) return;
        result = Ops::patch_thumb_imm5(place, s_plus(Ops::thumb_imm5_addend(place)));
        break;
      case Operation::thumb_pc8:
        // Thumb literal loads count from the word-aligned PC, so the place is rounded down: a load
        // at 0x8002 is measured from 0x8000. The other PC-relative data forms, thumb_alu_prel and
        // thumb_pc12, do the same.
        result = Ops::patch_thumb_pc8(place, s_plus(Ops::thumb_pc8_addend(place)) - (p & ~3u));
        break;
      case Operation::prel31:
        result = Ops::patch_prel31(place, (s_plus(Ops::prel31_addend(place)) | t) - p);
        break;
      case Operation::movw_abs:
        if (!applies_static(false)) return;
        result = Ops::patch_arm_movw(place, s_plus(Ops::arm_movw_addend(place)) | t, false);
        break;
      case Operation::movt_abs:
        if (!applies_static(false)) return;
        // MOVT shares MOVW's split immediate, hence the shared addend reader, and its addend is
        // added to the whole address before the upper half is taken. With S 0x1fffc and addend 8
        // the sum is 0x20004, so the upper half is 2 and not 1. T is left out, as bit 0 cannot
        // affect that half.
        result = Ops::patch_arm_movt(place, s_plus(Ops::arm_movw_addend(place)));
        break;
      case Operation::movw_prel:
        result = Ops::patch_arm_movw(place, (s_plus(Ops::arm_movw_addend(place)) | t) - p, false);
        break;
      case Operation::movw_brel:
        // The last argument asks for the overflow check: only R_ARM_MOVW_BREL wants it, while its
        // _NC partner keeps the low half whatever the value, as the MOVT beside it supplies the
        // rest.
        result = Ops::patch_arm_movw(place, (s_plus(Ops::arm_movw_addend(place)) | t) - symbol_base(),
                                     r_type == R_ARM_MOVW_BREL);
        break;
      case Operation::movt_prel:
        result = Ops::patch_arm_movt(place, s_plus(Ops::arm_movw_addend(place)) - p);
        break;
      case Operation::movt_brel:
        result = Ops::patch_arm_movt(place, s_plus(Ops::arm_movw_addend(place)) - symbol_base());
        break;
      case Operation::thumb_movw_abs:
        if (!applies_static(false)) return;
        result = Ops::patch_thumb_movw(place, s_plus(Ops::thumb_movw_addend(place)) | t, false);
        break;
      case Operation::thumb_movt_abs:
        if (!applies_static(false)) return;
        result = Ops::patch_thumb_movt(place, s_plus(Ops::thumb_movw_addend(place)));
        break;
      case Operation::thumb_movw_prel:
        result = Ops::patch_thumb_movw(place, (s_plus(Ops::thumb_movw_addend(place)) | t) - p, false);
        break;
      case Operation::thumb_movw_brel:
        result = Ops::patch_thumb_movw(place, (s_plus(Ops::thumb_movw_addend(place)) | t) - symbol_base(),
                                       r_type == R_ARM_THM_MOVW_BREL);
        break;
      case Operation::thumb_movt_prel:
        result = Ops::patch_thumb_movt(place, s_plus(Ops::thumb_movw_addend(place)) - p);
        break;
      case Operation::thumb_movt_brel:
        result = Ops::patch_thumb_movt(place, s_plus(Ops::thumb_movw_addend(place)) - symbol_base());
        break;
      case Operation::thumb_jump19:
        // A conditional branch cannot change state and asks for no stub here, so a destination in
        // ARM state, a PLT entry included, is refused. An undefined weak symbol goes on with S
        // zero.
        if (!thumb && !weak_without_plt) {
          report_error(_("conditional branch to PLT in THUMB-2 not supported yet."));
          result = Field_result::wrong_instruction;
          break;
        }
        result = Ops::patch_thumb_cond_branch(place, s_plus(Ops::thumb_cond_branch_addend(place)) - p);
        break;
      case Operation::thumb_jump6:
        result = Ops::patch_thumb_cbz(place, s_plus(Ops::thumb_cbz_addend(place)) - p);
        break;
      case Operation::thumb_jump8:
        result = Ops::patch_thumb_branch8(place, s_plus(Ops::thumb_branch8_addend(place)) - p);
        break;
      case Operation::thumb_jump11:
        result = Ops::patch_thumb_branch11(place, s_plus(Ops::thumb_branch11_addend(place)) - p);
        break;
      case Operation::thumb_alu_prel:
        result = Ops::patch_thumb_adr_w(place, (s_plus(Ops::thumb_adr_w_addend(place)) | t) - (p & ~3u));
        break;
      case Operation::thumb_pc12:
        result = Ops::patch_thumb_pc12(place, s_plus(Ops::thumb_pc12_addend(place)) - (p & ~3u));
        break;
      case Operation::thumb_branch: {
        // S is passed without the addend because the branch function reads that from the
        // instruction itself. use_stub changes these copies only when it finds a stub; otherwise
        // the branch function sees the real destination and returns overflows if it cannot be
        // reached. The types that already stand for a BLX do not ask for a stub.
        uint32_t s_branch = s_plus(0);
        bool t_branch = thumb;
        if (!weak_without_plt && r_type != R_ARM_THM_XPC22)
          use_stub(relinfo, target, r_type, r_sym, gsym, Ops::thumb_branch24_addend(place), p, &s_branch, &t_branch);
        result = arm::thumb_branch<big_endian>(r_type, place, s_branch, t_branch, p, weak_without_plt, arch,
                                               arm_settings().fix_arm1176, object->name().c_str(),
                                               gsym != nullptr ? gsym->name() : nullptr);
        break;
      }
      case Operation::arm_branch: {
        uint32_t s_branch = s_plus(0);
        bool t_branch = thumb;
        if (!weak_without_plt && r_type != R_ARM_XPC25)
          use_stub(relinfo, target, r_type, r_sym, gsym, Ops::arm_branch_addend(place), p, &s_branch, &t_branch);
        result = arm::arm_branch<big_endian>(r_type, place, s_branch, t_branch, p, weak_without_plt, arch,
                                             arm_settings().fix_arm1176);
        break;
      }
      case Operation::v4bx:
        result = v4bx(relinfo, place, p, arm_settings().v4bx_fix);
        break;
      case Operation::tls:
        // TLS forms report their own errors and yield no Field_result, so this case returns
        // instead of falling to the reports below.
        relocate_tls(relinfo, reloc_index, r_offset, target, r_type, r_sym, gsym, psymval, place, p, got_origin);
        return;
      case Operation::group:
        result = group(r_type, place, s_plus(0), t, p, symbol_base());
        break;
      case Operation::none:
      case Operation::unchanged:
        internal_unreachable();
    }
    if (result == Field_result::overflows)
      report_error_at_location(relinfo, reloc_index, r_offset, _("relocation overflow in %s"),
                               arm::reloc_name(r_type).c_str());
    else if (result == Field_result::wrong_instruction)
      report_error_at_location(relinfo, reloc_index, r_offset, _("unexpected opcode while processing relocation %s"),
                               arm::reloc_name(r_type).c_str());
  }

 private:
  // When the branch of R_TYPE at P with ADDEND to S (Thumb code when T)
  // needs a stub: S becomes the stub's address and T whether the stub
  // starts in Thumb state. The scan of the relaxation passes asked the
  // same question of the same values.
  static void use_stub(const Info* relinfo, const Target* target, unsigned int r_type, unsigned int r_sym,
                       const Sized_global_symbol<32>* gsym, int32_t addend, uint32_t p, uint32_t* s, bool* t) {
    if (!target->has_stub_owners()) return;
    const bool arm_branch = r_type == R_ARM_PLT32 || r_type == R_ARM_CALL || r_type == R_ARM_JUMP24;
    // Adding 8 or 4 cancels the PC bias held in the addend and gives the address really aimed at:
    // S 0x9000 with addend -8 gives 0x9000. The range decision needs that address, not the biased
    // one.
    const uint32_t destination = *s + static_cast<uint32_t>(addend) + (arm_branch ? 8u : 4u);
    const arm::Arm_stub_kind kind = arm::branch_stub_kind_for_reloc(r_type, p, destination, *t, target->branch_arch());
    if (kind == arm::stub_none) return;
    const auto* object = dynamic_cast<const Arm_relobj<big_endian>*>(relinfo->relocated_object);
    if (object == nullptr || relinfo->data_index >= object->shnum()) return;
    const arm::Stub_table<big_endian>* table = object->stub_table(relinfo->data_index);
    if (table == nullptr) return;
    // The key must be built from the same kind, symbol and raw addend that the scan used. If
    // either side changed one of them, the lookup would miss and the branch would be reported as
    // out of range.
    const arm::Reloc_stub::Key key = gsym != nullptr ? arm::Reloc_stub::global_key(kind, gsym, addend)
                                                     : arm::Reloc_stub::local_key(kind, object, r_sym, addend);
    const arm::Reloc_stub* stub = table->lookup_reloc_stub(key);
    if (stub == nullptr) return;
    *s = table->stub_address(stub);
    *t = stub->stub_template_of().thumb_entry;
  }

  // Treats a BX according to the mode: 0 leaves it alone, 2 sends it to a veneer that is chosen by
  // register, and the remaining case replaces it with a MOV. BX of register 15 takes the MOV form
  // even in mode 2.
  static Field_result v4bx(const Info* relinfo, unsigned char* place, uint32_t p, int mode) {
    if (mode == 0) return Field_result::fits;
    const uint32_t insn = Ops::read32(place);
    if ((insn & 0x0ffffff0u) != 0x012fff10u) return Field_result::wrong_instruction;
    const uint32_t reg = insn & 0xf;
    if (mode == 2 && reg != 15) {
      // A branch, under the same condition, to the group's veneer.
      const auto* object = dynamic_cast<const Arm_relobj<big_endian>*>(relinfo->relocated_object);
      const arm::Stub_table<big_endian>* table = object != nullptr && relinfo->data_index < object->shnum()
                                                     ? object->stub_table(relinfo->data_index)
                                                     : nullptr;
      const arm::Arm_v4bx_stub* veneer = table != nullptr ? table->arm_v4bx_stub(reg) : nullptr;
      // Code outside the grouped sections has no veneer to go to.
      if (veneer == nullptr) return Field_result::overflows;
      const uint32_t v = table->stub_address(veneer) - p;
      const int32_t sv = static_cast<int32_t>(v);
      if (sv < -0x1fffff0 || sv > 0x200000c) return Field_result::overflows;
      // The 8 is taken off because the PC reads ahead, there being no addend here to do it. A
      // veneer 0x1000 bytes on gives (0x1000 - 8) / 4 = 0x3fe, so an unconditional BX becomes
      // 0xea0003fe.
      Ops::write32(place, (insn & 0xf0000000u) | 0x0a000000u | (((v - 8) >> 2) & 0xffffff));
      return Field_result::fits;
    }
    // ARMv4 has no BX: MOV PC, Rm, under the same condition.
    Ops::write32(place, (insn & 0xf000000fu) | 0x01a0f000u);
    return Field_result::fits;
  }

  // The group relocations: S is without the addend, which each form reads
  // from its own instruction.
  static Field_result group(unsigned int r_type, unsigned char* place, uint32_t s, uint32_t t, uint32_t p,
                            uint32_t sb) {
    // The type is broken into four answers for patch_group: the group number, the instruction kind
    // (0 ALU, 1 LDR, 2 LDRS, 3 LDC), whether the base is the place or B(S), and whether a
    // remainder that does not fit is an error. The ranges rely on the consecutive numbering of the
    // types.
    int g;
    int kind;
    bool pc;
    bool check = true;
    if (r_type >= R_ARM_ALU_PC_G0_NC && r_type <= R_ARM_ALU_PC_G2) {
      // The types run G0_NC, G0, G1_NC, G1, G2, so the offset from the first is not the group
      // number: offset 3 is G1. The _NC forms turn the check off because later instructions of the
      // sequence take up what they leave over.
      static const int groups[] = {0, 0, 1, 1, 2};
      g = groups[r_type - R_ARM_ALU_PC_G0_NC];
      check = r_type == R_ARM_ALU_PC_G0 || r_type == R_ARM_ALU_PC_G1 || r_type == R_ARM_ALU_PC_G2;
      kind = 0;
      pc = true;
    } else if (r_type == R_ARM_LDR_PC_G0 || (r_type >= R_ARM_LDR_PC_G1 && r_type <= R_ARM_LDR_PC_G2)) {
      // The G0 form has the number of an older relocation.
      g = r_type == R_ARM_LDR_PC_G0 ? 0 : static_cast<int>(r_type - R_ARM_LDR_PC_G1) + 1;
      kind = 1;
      pc = true;
    } else if (r_type >= R_ARM_LDRS_PC_G0 && r_type <= R_ARM_LDRS_PC_G2) {
      g = static_cast<int>(r_type - R_ARM_LDRS_PC_G0);
      kind = 2;
      pc = true;
    } else if (r_type >= R_ARM_LDC_PC_G0 && r_type <= R_ARM_LDC_PC_G2) {
      g = static_cast<int>(r_type - R_ARM_LDC_PC_G0);
      kind = 3;
      pc = true;
    } else if (r_type >= R_ARM_ALU_SB_G0_NC && r_type <= R_ARM_ALU_SB_G2) {
      static const int groups[] = {0, 0, 1, 1, 2};
      g = groups[r_type - R_ARM_ALU_SB_G0_NC];
      check = r_type == R_ARM_ALU_SB_G0 || r_type == R_ARM_ALU_SB_G1 || r_type == R_ARM_ALU_SB_G2;
      kind = 0;
      pc = false;
    } else if (r_type >= R_ARM_LDR_SB_G0 && r_type <= R_ARM_LDR_SB_G2) {
      g = static_cast<int>(r_type - R_ARM_LDR_SB_G0);
      kind = 1;
      pc = false;
    } else if (r_type >= R_ARM_LDRS_SB_G0 && r_type <= R_ARM_LDRS_SB_G2) {
      g = static_cast<int>(r_type - R_ARM_LDRS_SB_G0);
      kind = 2;
      pc = false;
    } else {
      // Only the LDC forms relative to B(S) remain, since apply_operation sends nothing but group
      // types here. A type added to that operation needs its own branch above, or it would be
      // decoded as one of these.
      g = static_cast<int>(r_type - R_ARM_LDC_SB_G0);
      kind = 3;
      pc = false;
    }
    return arm::patch_group<big_endian>(place, kind, g, s, t, pc ? p : sb, check);
  }

  bool got_entry(const Info* relinfo, size_t reloc_index, off_t r_offset, Target* target, unsigned int r_sym,
                 const Sized_global_symbol<32>* gsym, unsigned int type, uint32_t* address) {
    auto* object = relinfo->relocated_object;
    // Entries are kept per type, so one symbol may own an address entry, a TLS pair and a TLS
    // offset side by side; asking with the wrong type finds nothing or the wrong entry.
    const bool has = gsym != nullptr ? gsym->has_got_offset(type) : object->do_local_got_offset_exists(r_sym, type, 0);
    if (!has || !target->has_got()) {
      // An undefined symbol has been reported instead.
      if (gsym != nullptr && gsym->is_undefined()) return false;
      report_error_at_location(relinfo, reloc_index, r_offset, _("missing GOT entry"));
      return false;
    }
    const uint32_t offset = gsym != nullptr ? gsym->got_offset(type) : object->local_got_offset(r_sym, type, 0);
    *address = static_cast<uint32_t>(target->got_section(nullptr, nullptr)->address()) + offset;
    return true;
  }

  // Writes the word of a TLS relocation. The general-dynamic, local-dynamic and initial-exec forms
  // hold the distance from the place to a GOT entry, and the other two hold an offset computed
  // from the symbol's own value. No Thumb bit takes part in any of them.
  void relocate_tls(const Info* relinfo, size_t reloc_index, off_t r_offset, Target* target, unsigned int r_type,
                    unsigned int r_sym, const Sized_global_symbol<32>* gsym, const Local_symbol_value<32>* psymval,
                    unsigned char* place, uint32_t p, uint32_t got_origin) {
    auto* object = relinfo->relocated_object;
    const uint32_t a = static_cast<uint32_t>(Ops::word_addend(place));
    const uint32_t s = gsym != nullptr ? static_cast<uint32_t>(gsym->value()) : psymval->value(object, 0);
    uint32_t entry;
    switch (r_type) {
      case R_ARM_TLS_GD32:
        if (got_entry(relinfo, reloc_index, r_offset, target, r_sym, gsym, arm::got_tls_pair, &entry))
          Ops::patch_word32(place, a + entry - p);
        return;
      case R_ARM_TLS_LDM32:
        // This entry describes the module and not a symbol, so it is fetched from the target
        // without one. R_ARM_TLS_LDO32 then supplies each variable's offset within the module's
        // block, with no GOT entry.
        entry = static_cast<uint32_t>(target->got_section(nullptr, nullptr)->address()) +
                target->got_mod_index_entry(nullptr, nullptr, nullptr);
        Ops::patch_word32(place, a + entry - p);
        return;
      case R_ARM_TLS_IE32:
        if (got_entry(relinfo, reloc_index, r_offset, target, r_sym, gsym, arm::got_tls_offset, &entry))
          Ops::patch_word32(place, a + entry - p);
        return;
      case R_ARM_TLS_LDO32:
        Ops::patch_word32(place, s + a);
        return;
      case R_ARM_TLS_LE32: {
        // A shared object's distance from the thread pointer is not known until it is loaded, so
        // no offset can be fixed here and the field keeps its addend.
        if (reloc_settings().shared) return;
        Program_segment* tls = relinfo->output_layout->tls_segment();
        if (tls == nullptr) {
          // Without a TLS segment there is no offset to compute. That is accepted only for an
          // undefined symbol or after an earlier error; in any other case the layout has lost the
          // segment, which is an internal error.
          internal_assert((gsym != nullptr && gsym->is_undefined()) || link_params->errors()->error_count() > 0);
          return;
        }
        // The TLS block starts after the thread control block at the thread pointer, so its size
        // is added: with a size of 8, a variable at offset 0x10 and addend 0 gets 0x18.
        Ops::patch_word32(place, s + a + target->tls_tcb_size(tls));
        return;
      }
      default:
        internal_unreachable();
    }
    (void)got_origin;
  }
};

}  // namespace

template <bool big_endian>
void Target_arm<big_endian>::relocate_section(const Relocate_request<32, big_endian>& request) {
  // ARM input carries its addends in the fields, so the step is written for SHT_REL alone. This
  // test decides whether the section is taken, and must come before the loop, which would read its
  // entries in that layout.
  if (!apply_takes_reloc_section<32, big_endian, elf::SHT_REL>(request.sh_type, request.relinfo)) return;
  Relocate_arm<big_endian> relocate;
  quarry::relocate_section<32, big_endian, elf::SHT_REL>(request, this, &relocate);
}

template void Target_arm<false>::relocate_section(const Relocate_request<32, false>&);
template void Target_arm<true>::relocate_section(const Relocate_request<32, true>&);

}  // namespace quarry
