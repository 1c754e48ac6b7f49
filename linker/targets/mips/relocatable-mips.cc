// The MIPS hooks of relocatable (-r) and --emit-relocs links. o32 records
// are REL, n32 and n64 ones RELA, and an n64 record carries three types
// and a special symbol that reach the output unchanged. A REL record
// against a local section symbol that now names the output section's
// symbol keeps its addend in the section contents, so under -r that
// addend moves with the input section's place in its output section.
//
// A jump's field holds the target's word address within its 256 MiB
// region, and the high half of a HI16/LO16 pair the carry of the whole
// addend: neither moves as a plain number. Those, and every 16-bit
// instruction field (which a big-endian word keeps in its second half,
// and a MIPS16 instruction in three pieces), are rebased here in the
// instruction; the data words by the generic rule. A relocatable output
// defines no _gp: its gp0 is 0, and gp-relative addends take the input's.
#include "linker/targets/mips/relocatable-mips.h"

#include <array>
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/relocs/target-reloc.h"
#include "linker/targets/mips/relobj-mips.h"
#include "linker/targets/mips/reloc-numbers-mips.h"
#include "linker/targets/mips/reloc-record-mips.h"
#include "linker/targets/mips/reloc-values-mips.h"
#include "linker/targets/mips/target-mips.h"

namespace quarry {

namespace mips {

namespace {

using namespace elf;

// Width 0, 2 or 4; none for the types without one, unexpected for those a
// dynamic linker applies.
constexpr unsigned char none = 0xfe, unexpected = 0xff;

constexpr std::array<unsigned char, 256> addend_widths = [] {
  std::array<unsigned char, 256> table{};
  for (auto& width : table) width = none;
  for (unsigned int t : {R_MIPS_NONE, R_MIPS_TLS_DTPMOD64, R_MIPS_TLS_DTPREL64, R_MIPS_TLS_TPREL64}) table[t] = 0;
  for (unsigned int t : {R_MIPS_16,
                         R_MIPS_HI16,
                         R_MIPS_LO16,
                         R_MIPS_GPREL16,
                         R_MIPS_LITERAL,
                         R_MIPS_GOT16,
                         R_MIPS_PC16,
                         R_MIPS_CALL16,
                         R_MIPS_GOT_DISP,
                         R_MIPS_GOT_PAGE,
                         R_MIPS_GOT_OFST,
                         R_MIPS_GOT_HI16,
                         R_MIPS_GOT_LO16,
                         R_MIPS_HIGHER,
                         R_MIPS_HIGHEST,
                         R_MIPS_CALL_HI16,
                         R_MIPS_CALL_LO16,
                         R_MIPS_TLS_GD,
                         R_MIPS_TLS_LDM,
                         R_MIPS_TLS_DTPREL_HI16,
                         R_MIPS_TLS_DTPREL_LO16,
                         R_MIPS_TLS_GOTTPREL,
                         R_MIPS_TLS_TPREL_HI16,
                         R_MIPS_TLS_TPREL_LO16,
                         R_MIPS_PCHI16,
                         R_MIPS_PCLO16,
                         R_MIPS16_GPREL,
                         R_MIPS16_GOT16,
                         R_MIPS16_CALL16,
                         R_MIPS16_HI16,
                         R_MIPS16_LO16})
    table[t] = 2;
  for (unsigned int t : {R_MIPS_32, R_MIPS_REL32, R_MIPS_26, R_MIPS_GPREL32, R_MIPS_JALR, R_MIPS_TLS_DTPMOD32,
                         R_MIPS_TLS_DTPREL32, R_MIPS_TLS_TPREL32, R_MIPS_PC21_S2, R_MIPS_PC26_S2, R_MIPS_PC18_S3,
                         R_MIPS_PC19_S2, R_MIPS16_26, R_MIPS_PC32, R_MIPS_EH})
    table[t] = 4;
  table[R_MIPS_COPY] = unexpected;
  table[R_MIPS_JUMP_SLOT] = unexpected;
  return table;
}();

}  // namespace

unsigned int rel_addend_width(unsigned int r_type, bool* known) {
  const unsigned char width = r_type < addend_widths.size() ? addend_widths[r_type] : none;
  *known = width != none && width != unexpected;
  return *known ? width : 0;
}

unsigned int rel_addend_size(unsigned int r_type, const Relobj* object) {
  bool known;
  const unsigned int width = rel_addend_width(r_type, &known);
  if (!known) {
    if (r_type < addend_widths.size() && addend_widths[r_type] == unexpected)
      object->error(_("unexpected reloc %u in object file"), r_type);
    else
      object->error(_("unsupported reloc %u in object file"), r_type);
  }
  return width;
}

}  // namespace mips

namespace {

using namespace elf;

// The REL types whose in-place addend this file rebases in the
// instruction rather than as a number of the type's width.
bool rebased_in_instruction(unsigned int r_type) {
  bool known;
  const unsigned int width = mips::rel_addend_width(r_type, &known);
  return r_type == R_MIPS_26 || r_type == R_MIPS16_26 || r_type == R_MIPS_GPREL32 ||
         (width == 2 && r_type != R_MIPS_16);
}

// A gp-relative value of a local symbol counts from the gp its object was
// made with (gp0), which the final link adds back. A relocatable output
// has no gp of its own (gp0 0), so the input's gp0 moves into the addend.
bool is_gp_relative(unsigned int r_type) {
  return r_type == R_MIPS_GPREL16 || r_type == R_MIPS_LITERAL || r_type == R_MIPS16_GPREL || r_type == R_MIPS_GPREL32;
}

bool is_high_part(unsigned int r_type) {
  return r_type == R_MIPS_HI16 || r_type == R_MIPS_GOT16 || r_type == R_MIPS16_HI16 || r_type == R_MIPS16_GOT16 ||
         r_type == R_MIPS_PCHI16;
}

// The one thing both kinds of link say alike: a section symbol of no
// section stands for nothing the output has.
struct Mips_sectionless_section_symbol {
  static void sectionless_section_symbol(const Relobj* object, unsigned int r_type) {
    object->error(_("relocation %u against a section symbol without a section"), r_type);
  }
};

template <int sh_type>
struct Mips_relocatable_classify : Mips_sectionless_section_symbol {
  static Reloc_rewrite global_strategy(unsigned int) { return rewrite_copy; }
  static Reloc_rewrite local_non_section_strategy(unsigned int r_type, unsigned int r_sym) {
    return r_type == R_MIPS_NONE && r_sym == 0 ? rewrite_discard : rewrite_copy;
  }
  static Reloc_rewrite local_section_strategy(unsigned int r_type, const Relobj* object) {
    if constexpr (sh_type == SHT_RELA) {
      return rewrite_section_rela;
    } else {
      const unsigned int width = mips::rel_addend_size(r_type, object);
      if (rebased_in_instruction(r_type)) return rewrite_special;
      return rel_section_strategy(width);
    }
  }
};

template <int sh_type>
struct Mips_emit_relocs_classify : Emit_relocs_classify<sh_type>, Mips_sectionless_section_symbol {};

// The scan of one section with the classifier of its record type.
template <int size, bool big_endian, template <int> class Classify>
void scan_mips_relocatable(const Scan_request<size, big_endian>& request, Reloc_strategy_record* record) {
  if (request.sh_type == SHT_REL)
    scan_relocatable_relocs<size, big_endian, SHT_REL, Classify<SHT_REL>, Mips_reloc_types<SHT_REL, size, big_endian>>(
        request, record);
  else if (request.sh_type == SHT_RELA)
    scan_relocatable_relocs<size, big_endian, SHT_RELA, Classify<SHT_RELA>,
                            Mips_reloc_types<SHT_RELA, size, big_endian>>(request, record);
  else
    internal_unreachable();
}

}  // namespace

template <int size, bool big_endian>
void Target_mips<size, big_endian>::scan_relocatable_relocs(const Scan_request<size, big_endian>& request,
                                                            Reloc_strategy_record* record) {
  scan_mips_relocatable<size, big_endian, Mips_relocatable_classify>(request, record);
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::emit_relocs_scan(const Scan_request<size, big_endian>& request,
                                                     Reloc_strategy_record* record) {
  scan_mips_relocatable<size, big_endian, Mips_emit_relocs_classify>(request, record);
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::relocate_relocs(const Relocate_relocs_request<size, big_endian>& request) {
  if (request.sh_type == SHT_REL)
    quarry::relocate_relocs<size, big_endian, SHT_REL, Mips_reloc_types<SHT_REL, size, big_endian>>(request);
  else if (request.sh_type == SHT_RELA)
    quarry::relocate_relocs<size, big_endian, SHT_RELA, Mips_reloc_types<SHT_RELA, size, big_endian>>(request);
  else
    internal_unreachable();
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::relocate_special_relocatable(const Relocate_info<size, big_endian>* relinfo,
                                                                 unsigned int sh_type, const unsigned char* preloc_in,
                                                                 size_t reloc_index, Output_section* output_section,
                                                                 Address offset_in_output_section, unsigned char* view,
                                                                 Address view_address, uint64_t view_size,
                                                                 unsigned char* pout) {
  if (sh_type != SHT_REL) internal_unreachable();
  using Record = Mips_reloc_record<SHT_REL, size, big_endian>;
  constexpr Address no_offset = static_cast<Address>(-1);
  const Record record(preloc_in);
  const unsigned int r_sym = record.r_sym();
  const unsigned int r_type = record.r_type();
  const Address r_offset = record.r_offset();
  auto* object = relinfo->relocated_object;
  const auto& locals = object->local_values();
  if (r_sym >= object->local_symbol_count() || r_sym >= locals.size()) internal_unreachable();
  const Local_symbol_entry<size>& local = locals[r_sym];
  if (!local.is_ordinary) internal_unreachable();
  Output_section* symbol_section = object->do_output_section(local.input_shndx);
  if (symbol_section == nullptr || !symbol_section->needs_symtab_index()) internal_unreachable();
  const unsigned int new_symndx = symbol_section->symtab_index();
  if (new_symndx == 0 || new_symndx == 0xffffffffu) internal_unreachable();

  Address new_offset;
  if (offset_in_output_section != no_offset) {
    new_offset = static_cast<Address>(r_offset + offset_in_output_section);
  } else {
    const uint64_t mapped = output_section->output_offset(object, relinfo->data_index, r_offset);
    if (mapped == ~uint64_t{0}) internal_unreachable();
    new_offset = static_cast<Address>(mapped);
  }
  const uint64_t place = offset_in_output_section != no_offset ? r_offset : new_offset;
  const bool relocatable = reloc_settings().relocatable;
  if (!relocatable) {
    new_offset = static_cast<Address>(new_offset + view_address);
    if (offset_in_output_section != no_offset) new_offset = static_cast<Address>(new_offset - offset_in_output_section);
  }
  Mips_reloc_record_write<SHT_REL, size, big_endian> out(pout, preloc_in);
  out.put_r_offset(new_offset);
  out.put_r_sym(new_symndx);
  if (!rebased_in_instruction(r_type)) internal_unreachable();

  if (place > view_size || view_size - place < 4) {
    report_error_at_location(relinfo, reloc_index, static_cast<off_t>(r_offset), _("reloc has bad offset %zu"),
                             static_cast<size_t>(r_offset));
    return;
  }
  // The instruction is rebased in a copy whose field is contiguous.
  const Address gp0 = is_gp_relative(r_type) ? static_cast<const Mips_relobj<size, big_endian>*>(object)->gp0() : 0;
  auto value = [&](uint64_t addend) {
    return static_cast<Address>(object->do_local_symbol_value(r_sym, addend) + gp0);
  };
  unsigned char insn_bytes[4];
  std::memcpy(insn_bytes, view + place, 4);
  mips::gather_insn<big_endian>(insn_bytes, r_type);
  uint32_t insn = elf::read_value<big_endian, uint32_t>(insn_bytes);
  if (r_type == R_MIPS_GPREL32) {
    insn = static_cast<uint32_t>(value(insn));
  } else if (r_type == R_MIPS_26 || r_type == R_MIPS16_26) {
    // The jump keeps its opcode: no JAL becomes JALX or BAL here.
    const Address region = static_cast<Address>((offset_in_output_section + 4) & 0xf0000000u);
    const Address target = static_cast<Address>(((insn << 2) & 0x0fffffffu) | region);
    insn = (insn & 0xfc000000u) | static_cast<uint32_t>((value(target) >> 2) & 0x03ffffffu);
  } else if (r_type == R_MIPS_PC16) {
    const int64_t addend = static_cast<int16_t>(insn & 0xffff) * int64_t{4};
    insn = (insn & 0xffff0000u) | static_cast<uint32_t>((value(static_cast<uint64_t>(addend)) >> 2) & 0xffff);
  } else if (is_high_part(r_type)) {
    // The pair's addend is the high half and the low half of its LO16
    // partner, which comes later in the section.
    int64_t low = 0;
    const elf::Shdr<size, big_endian> header(relinfo->reloc_header);
    const size_t count = static_cast<size_t>(header.get_sh_size() / Record::record_size);
    for (size_t i = reloc_index + 1; i < count; ++i) {
      const Record next(preloc_in + (i - reloc_index) * Record::record_size);
      if (next.r_sym() != r_sym || !mips::is_lo16_partner(r_type, next.r_type())) continue;
      const uint64_t at = offset_in_output_section != no_offset
                              ? static_cast<uint64_t>(next.r_offset())
                              : output_section->output_offset(object, relinfo->data_index, next.r_offset());
      if (at <= view_size && view_size - at >= 4) {
        unsigned char low_bytes[4];
        std::memcpy(low_bytes, view + at, 4);
        mips::gather_insn<big_endian>(low_bytes, next.r_type());
        low = static_cast<int16_t>(elf::read_value<big_endian, uint32_t>(low_bytes) & 0xffff);
      }
      break;
    }
    const int64_t addend = static_cast<int64_t>(static_cast<int32_t>((insn & 0xffff) << 16)) + low;
    const Address v = value(static_cast<uint64_t>(addend));
    insn = (insn & 0xffff0000u) | static_cast<uint32_t>(((v + 0x8000) >> 16) & 0xffff);
  } else {
    insn = (insn & 0xffff0000u) | static_cast<uint32_t>(value(insn & 0xffff) & 0xffff);
  }
  elf::write_value<big_endian>(insn_bytes, insn);
  mips::scatter_insn<big_endian>(insn_bytes, r_type, false);
  std::memcpy(view + place, insn_bytes, 4);
}

#define QUARRY_INSTANTIATE_MIPS(size, big_endian)                                                                   \
  template void Target_mips<size, big_endian>::relocate_special_relocatable(                                        \
      const Relocate_info<size, big_endian>*, unsigned int, const unsigned char*, size_t, Output_section*, Address, \
      unsigned char*, Address, uint64_t, unsigned char*);
QUARRY_INSTANTIATE_MIPS(32, false)
QUARRY_INSTANTIATE_MIPS(32, true)
QUARRY_INSTANTIATE_MIPS(64, false)
QUARRY_INSTANTIATE_MIPS(64, true)
template void Target_mips<32, false>::scan_relocatable_relocs(const Scan_request<32, false>&, Reloc_strategy_record*);
template void Target_mips<32, true>::scan_relocatable_relocs(const Scan_request<32, true>&, Reloc_strategy_record*);
template void Target_mips<64, false>::scan_relocatable_relocs(const Scan_request<64, false>&, Reloc_strategy_record*);
template void Target_mips<64, true>::scan_relocatable_relocs(const Scan_request<64, true>&, Reloc_strategy_record*);
template void Target_mips<32, false>::emit_relocs_scan(const Scan_request<32, false>&, Reloc_strategy_record*);
template void Target_mips<32, true>::emit_relocs_scan(const Scan_request<32, true>&, Reloc_strategy_record*);
template void Target_mips<64, false>::emit_relocs_scan(const Scan_request<64, false>&, Reloc_strategy_record*);
template void Target_mips<64, true>::emit_relocs_scan(const Scan_request<64, true>&, Reloc_strategy_record*);
template void Target_mips<32, false>::relocate_relocs(const Relocate_relocs_request<32, false>&);
template void Target_mips<32, true>::relocate_relocs(const Relocate_relocs_request<32, true>&);
template void Target_mips<64, false>::relocate_relocs(const Relocate_relocs_request<64, false>&);
template void Target_mips<64, true>::relocate_relocs(const Relocate_relocs_request<64, true>&);
#undef QUARRY_INSTANTIATE_MIPS

}  // namespace quarry
