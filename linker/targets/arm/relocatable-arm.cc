// The ARM hooks of relocatable (-r) and --emit-relocs links. ARM
// relocations are REL: the addend lives in the relocated field, so a
// relocation against a local section symbol that now names the output
// section's symbol must have the field moved by the section's place in
// its output section. Data words are rebased by the generic rule; the
// instruction fields are patched here with the application's own field
// operations, at place 0 so that the place's own move is not counted.
#include <iterator>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/relocs/target-reloc.h"
#include "linker/targets/arm/relobj-arm.h"
#include "linker/targets/arm/reloc-numbers-arm.h"
#include "linker/targets/arm/reloc-types-arm.h"
#include "linker/targets/arm/reloc-values-arm.h"
#include "linker/targets/arm/settings-arm.h"
#include "linker/targets/arm/target-arm.h"

namespace quarry {

namespace {

using namespace elf;

// These answers sort each relocation of a relocatable link into copying, discarding, a generic
// rewrite or a special one. Relocations against global symbols and against locals other than
// sections keep their field, because the symbol they name goes on carrying its own value. Against
// a local section symbol the field may have to move, so there the answer depends on the type. A
// rewrite_special answer is carried out by relocate_special_relocatable below.
template <bool big_endian>
struct Arm_relocatable_classify {
  static Reloc_rewrite global_strategy(unsigned int) { return rewrite_copy; }
  static Reloc_rewrite local_non_section_strategy(unsigned int r_type, unsigned int r_sym) {
    // An R_ARM_NONE that names no symbol says nothing and can be dropped. One that does name a
    // symbol is kept, since it can still express a dependency on it.
    return r_type == R_ARM_NONE && r_sym == 0 ? rewrite_discard : rewrite_copy;
  }
  static Reloc_rewrite local_section_strategy(unsigned int r_type) {
    const auto& target = static_cast<const Target_arm<big_endian>&>(link_params->target());
    // Types are judged after effective_type has replaced them, so R_ARM_TARGET1 and R_ARM_TARGET2
    // need no cases of their own.
    switch (target.effective_type(r_type)) {
      case R_ARM_NONE:
      case R_ARM_V4BX:
      case R_ARM_TLS_GOTDESC:
      case R_ARM_TLS_CALL:
      case R_ARM_TLS_DESCSEQ:
      case R_ARM_THM_TLS_CALL:
      case R_ARM_GOTRELAX:
      case R_ARM_GNU_VTENTRY:
      case R_ARM_GNU_VTINHERIT:
      case R_ARM_THM_TLS_DESCSEQ16:
      case R_ARM_THM_TLS_DESCSEQ32:
        // These types leave the section contents as they are: only the record is rewritten to name
        // the output section's symbol.
        return rewrite_section_0;
      case R_ARM_ABS32:
      case R_ARM_REL32:
      case R_ARM_SBREL32:
      case R_ARM_GOTOFF32:
      case R_ARM_BASE_PREL:
      case R_ARM_GOT_BREL:
      case R_ARM_BASE_ABS:
      case R_ARM_ABS32_NOI:
      case R_ARM_REL32_NOI:
      case R_ARM_PLT32_ABS:
      case R_ARM_GOT_ABS:
      case R_ARM_GOT_PREL:
      case R_ARM_TLS_GD32:
      case R_ARM_TLS_LDM32:
      case R_ARM_TLS_LDO32:
      case R_ARM_TLS_IE32:
      case R_ARM_TLS_LE32:
        // The whole field is one 32-bit data word, so the generic rule can add the section's move
        // to it. The unaligned form is used because such a word may sit at any byte offset, as in
        // packed data.
        return rewrite_section_4_unaligned;
      default:
        // Everything else lands here, including numbers this switch does not know. Whether such a
        // field can be patched is decided, and an error given, only when the special rewrite runs.
        return rewrite_special;
    }
  }
};

}  // namespace

template <bool big_endian>
void Target_arm<big_endian>::scan_relocatable_relocs(const Scan_request<32, big_endian>& request,
                                                     Reloc_strategy_record* record) {
  scan_relocatable_relocs_of_type<32, big_endian, SHT_REL, Arm_relocatable_classify<big_endian>>(true, request, record);
}

template <bool big_endian>
void Target_arm<big_endian>::emit_relocs_scan(const Scan_request<32, big_endian>& request,
                                              Reloc_strategy_record* record) {
  // A final link keeps the relocated contents as they are.
  scan_relocatable_relocs_of_type<32, big_endian, SHT_REL, Emit_relocs_classify<SHT_REL>>(false, request, record);
}

template <bool big_endian>
void Target_arm<big_endian>::relocate_relocs(const Relocate_relocs_request<32, big_endian>& request) {
  relocate_relocs_of_type<32, big_endian, SHT_REL>(request);
}

// Rewrites one relocation against a local section symbol in two steps: it writes the new record to
// pout, then patches the instruction or narrow data field in view. The record comes first, so it
// is written even when a later check reports an error and returns with the field untouched.
// Callers must pass a REL section and a symbol index that classification has already found to be a
// local section symbol; a breach of this is an internal error, not a user error.
template <bool big_endian>
void Target_arm<big_endian>::relocate_special_relocatable(const Relocate_info<32, big_endian>* relinfo,
                                                          unsigned int sh_type, const unsigned char* preloc_in,
                                                          size_t reloc_index, Output_section* output_section,
                                                          Address offset_in_output_section, unsigned char* view,
                                                          Address view_address, uint64_t view_size,
                                                          unsigned char* pout) {
  using Ops = arm::Arm_reloc_ops<big_endian>;
  if (sh_type != SHT_REL) internal_unreachable();
  // All ones means that the input section has no single offset in its output section, so each
  // relocation offset must be mapped by itself.
  constexpr Address no_offset = static_cast<Address>(-1);
  const elf::Rel<32, big_endian> rel(preloc_in);
  const uint32_t info = rel.get_r_info();
  // The symbol index is in the upper 24 bits of r_info and the type in the low 8. For example,
  // 0x51c gives symbol 5 and type 0x1c, which is 28. Only the local r_type is replaced by its
  // effective type; info keeps the raw one for the output record.
  const unsigned int r_sym = info >> 8;
  const unsigned int r_type = effective_type(info & 0xff);
  const Address r_offset = rel.get_r_offset();
  auto* object = relinfo->relocated_object;
  const bool relocatable = reloc_settings().relocatable;
  const auto& locals = object->local_values();
  if (r_sym >= object->local_symbol_count() || r_sym >= locals.size()) internal_unreachable();
  const Local_symbol_entry<32>& local = locals[r_sym];
  if (!local.is_ordinary) internal_unreachable();
  Output_section* symbol_section = object->do_output_section(local.input_shndx);
  if (symbol_section == nullptr || !symbol_section->needs_symtab_index()) internal_unreachable();
  const unsigned int new_symndx = symbol_section->symtab_index();
  // Index 0 is the null symbol and all ones is no usable index, so neither may reach the output
  // record. Section symbols must therefore have their symbol table indexes before this runs.
  if (new_symndx == 0 || new_symndx == 0xffffffffu) internal_unreachable();

  Address new_offset;
  if (offset_in_output_section != no_offset) {
    new_offset = r_offset + offset_in_output_section;
  } else {
    // The output section maps the offset piece by piece. An all-ones answer means the place did
    // not reach the output, and no relocation should be rewritten for it.
    const uint64_t mapped = output_section->output_offset(object, relinfo->data_index, r_offset);
    if (mapped == ~uint64_t{0}) internal_unreachable();
    new_offset = static_cast<Address>(mapped);
  }
  // With a known section offset the view starts at the input section, so r_offset indexes it
  // directly. Otherwise the mapped offset is the index. This is taken before new_offset is turned
  // into an address below, as an address would point far outside the view.
  const Address place_in_view = offset_in_output_section != no_offset ? r_offset : new_offset;
  // A relocatable output keeps r_offset relative to the section, while a final link wants an
  // address. Since view_address already includes the input section's offset, that offset is taken
  // off again. With r_offset 0x10, section offset 0x200 and view_address 0x8200, the sum is 0x210
  // + 0x8200 - 0x200 = 0x8210.
  if (!relocatable) {
    new_offset += view_address;
    if (offset_in_output_section != no_offset) new_offset -= offset_in_output_section;
  }
  elf::Rel_write<32, big_endian> out(pout);
  out.put_r_offset(new_offset);
  // The raw type goes out, not the effective one, so the next link can still make its own choice
  // for R_ARM_TARGET1 and R_ARM_TARGET2.
  out.put_r_info(elf::Reloc_info<32>::make(new_symndx, info & 0xff));

  const std::string name = arm::reloc_name(r_type);
  auto cannot_handle = [&] {
    report_error_at_location(relinfo, reloc_index, static_cast<off_t>(r_offset),
                             _("cannot handle %s in a relocatable link"), name.c_str());
  };
  const arm::Arm_reloc_property* property =
      arm::arm_reloc_property_index().get_implemented_static_reloc_property(r_type);
  // Codes with no static formula say nothing of how to move their field.
  if (property == nullptr) {
    cannot_handle();
    return;
  }
  const unsigned int width = arm::field_size(r_type);
  // The room left is found by subtraction, after place_in_view is known to be no larger than
  // view_size, so nothing can wrap around. A 4-byte field at 98 in a view of 100 bytes has 2 bytes
  // left and is refused; at 96 it just fits.
  if (place_in_view > view_size || width > view_size - place_in_view) {
    report_error_at_location(relinfo, reloc_index, static_cast<off_t>(r_offset), _("reloc has bad offset %zu"),
                             static_cast<size_t>(r_offset));
    return;
  }
  unsigned char* place = view + place_in_view;
  // The section symbol's place in its output section; section symbols
  // carry no Thumb bit.
  const uint32_t s = static_cast<uint32_t>(object->do_local_symbol_value(r_sym, 0));
  const uint32_t arch = cpu_arch();
  const bool fix_arm1176 = arm_settings().fix_arm1176;
  arm::Field_result result;
  // Each arm reads the addend from the field, adds s and writes the sum back in the same encoding.
  // An R_ARM_ABS8 field of 0x05 with s at 0x20 becomes 0x25. For the PC-relative types the place
  // is not subtracted, because the final link will do that.
  switch (r_type) {
    case R_ARM_ABS16:
      result = Ops::patch_data16(place, static_cast<int32_t>(s + Ops::data16_addend(place)));
      break;
    case R_ARM_ABS12:
      result = Ops::patch_arm_imm12(place, s + Ops::arm_imm12_addend(place));
      break;
    case R_ARM_THM_ABS5:
      result = Ops::patch_thumb_imm5(place, s + Ops::thumb_imm5_addend(place));
      break;
    case R_ARM_ABS8:
      result = Ops::patch_data8(place, static_cast<int32_t>(s + Ops::data8_addend(place)));
      break;
    case R_ARM_THM_CALL:
    case R_ARM_THM_XPC22:
    case R_ARM_THM_JUMP24: {
      // Without a Thumb bit the branch would be made one to ARM code: a
      // section of Thumb code at the destination cannot be said.
      auto* arm_object = dynamic_cast<Arm_relobj<big_endian>*>(object);
      // A Thumb branch counts from 4 bytes past itself, so the stored addend is 4 less than the
      // offset it means. With a section symbol of value 0, an addend of 0x1c leads to offset 0x20.
      const uint32_t destination =
          static_cast<uint32_t>(local.value + static_cast<uint32_t>(Ops::thumb_branch24_addend(place)) + 4);
      bool thumb_code = false;
      if (arm_object != nullptr) {
        const auto& marks = arm_object->mapping_symbols();
        // The state at the destination is set by the last mapping symbol at or before it, which is
        // the one just before upper_bound. With marks 'a' at 0 and 't' at 0x40, destinations 0x40
        // and 0x50 are Thumb and 0x3e is not. The keys sort by section first, so the entry found
        // must be checked to belong to this section.
        auto it = marks.upper_bound({local.input_shndx, destination});
        if (it != marks.begin() && std::prev(it)->first.first == local.input_shndx)
          thumb_code = std::prev(it)->second == 't';
      }
      if (thumb_code && r_type != R_ARM_THM_XPC22) {
        cannot_handle();
        return;
      }
      result = arm::thumb_branch<big_endian>(r_type, place, s, false, 0, false, arch, fix_arm1176,
                                             object->name().c_str(), nullptr);
      if (result == arm::Field_result::overflows) {
        // Only a stub could take the branch there.
        cannot_handle();
        return;
      }
      break;
    }
    case R_ARM_THM_PC8:
      result = Ops::patch_thumb_pc8(place, s + Ops::thumb_pc8_addend(place));
      break;
    case R_ARM_XPC25:
    case R_ARM_PLT32:
    case R_ARM_CALL:
    case R_ARM_JUMP24:
      // Unlike the Thumb branches above, an ARM branch that does not fit is left to the common
      // overflow report at the end.
      result = arm::arm_branch<big_endian>(r_type, place, s, false, 0, false, arch, fix_arm1176);
      break;
    case R_ARM_PREL31:
      result = Ops::patch_prel31(place, s + static_cast<uint32_t>(Ops::prel31_addend(place)));
      break;
    case R_ARM_MOVW_ABS_NC:
    case R_ARM_MOVW_PREL_NC:
    case R_ARM_MOVW_BREL_NC:
    case R_ARM_MOVW_BREL:
      // The property decides whether a value too wide for the instruction's 16 bits is an error.
      // The _NC types share this arm with R_ARM_MOVW_BREL but are not checked, as a MOVT is
      // expected to supply the upper half.
      result = Ops::patch_arm_movw(place, s + static_cast<uint32_t>(Ops::arm_movw_addend(place)),
                                   property->overflow_checked);
      break;
    case R_ARM_THM_MOVW_ABS_NC:
    case R_ARM_THM_MOVW_PREL_NC:
    case R_ARM_THM_MOVW_BREL_NC:
    case R_ARM_THM_MOVW_BREL:
      result = Ops::patch_thumb_movw(place, s + static_cast<uint32_t>(Ops::thumb_movw_addend(place)),
                                     property->overflow_checked);
      break;
    case R_ARM_THM_JUMP19:
      result = Ops::patch_thumb_cond_branch(place, s + static_cast<uint32_t>(Ops::thumb_cond_branch_addend(place)));
      break;
    case R_ARM_THM_JUMP6:
      result = Ops::patch_thumb_cbz(place, s + static_cast<uint32_t>(Ops::thumb_cbz_addend(place)));
      break;
    case R_ARM_THM_ALU_PREL_11_0:
      result = Ops::patch_thumb_adr_w(place, s + static_cast<uint32_t>(Ops::thumb_adr_w_addend(place)));
      break;
    case R_ARM_THM_PC12:
      result = Ops::patch_thumb_pc12(place, s + static_cast<uint32_t>(Ops::thumb_pc12_addend(place)));
      break;
    case R_ARM_THM_JUMP11:
      result = Ops::patch_thumb_branch11(place, s + static_cast<uint32_t>(Ops::thumb_branch11_addend(place)));
      break;
    case R_ARM_THM_JUMP8:
      result = Ops::patch_thumb_branch8(place, s + static_cast<uint32_t>(Ops::thumb_branch8_addend(place)));
      break;
    default:
      // MOVT and the group relocations keep a part of a value that moving
      // the section changes as a whole; the record is written unchanged.
      cannot_handle();
      return;
  }
  // Results other than these two count as success. Thumb branches that overflow have already
  // returned with their own message, so no relocation is reported twice.
  if (result == arm::Field_result::overflows)
    report_error_at_location(relinfo, reloc_index, static_cast<off_t>(r_offset), _("relocation overflow in %s"),
                             name.c_str());
  else if (result == arm::Field_result::wrong_instruction)
    report_error_at_location(relinfo, reloc_index, static_cast<off_t>(r_offset),
                             _("unexpected opcode while processing relocation %s"), name.c_str());
}

// The members are defined in this source file and not in a header, so each byte order must be
// instantiated here by name for other sources to link against it.
#define QUARRY_INSTANTIATE_ARM_RELOCATABLE(big_endian)                                                            \
  template void Target_arm<big_endian>::relocate_special_relocatable(                                             \
      const Relocate_info<32, big_endian>*, unsigned int, const unsigned char*, size_t, Output_section*, Address, \
      unsigned char*, Address, uint64_t, unsigned char*);

QUARRY_INSTANTIATE_ARM_RELOCATABLE(false)
QUARRY_INSTANTIATE_ARM_RELOCATABLE(true)
template void Target_arm<false>::scan_relocatable_relocs(const Scan_request<32, false>&, Reloc_strategy_record*);
template void Target_arm<true>::scan_relocatable_relocs(const Scan_request<32, true>&, Reloc_strategy_record*);
template void Target_arm<false>::emit_relocs_scan(const Scan_request<32, false>&, Reloc_strategy_record*);
template void Target_arm<true>::emit_relocs_scan(const Scan_request<32, true>&, Reloc_strategy_record*);
template void Target_arm<false>::relocate_relocs(const Relocate_relocs_request<32, false>&);
template void Target_arm<true>::relocate_relocs(const Relocate_relocs_request<32, true>&);

}  // namespace quarry
