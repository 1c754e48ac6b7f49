// MIPS relocation application: the generic relocation loop with the MIPS
// record layout, and the per-record step that decodes the record (up to
// three types in an ELF64 one), chooses the symbol value with its ISA bit,
// decides the mode switches, runs each type's calculation in turn (all but
// the last only calculate, and a composite may span records at one offset)
// and reports the last step's status at the relocation.
#include <cstring>
#include <deque>

#include "linker/base/errors.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/relobj-mips.h"
#include "linker/targets/mips/reloc-numbers-mips.h"
#include "linker/targets/mips/reloc-record-mips.h"
#include "linker/targets/mips/reloc-values-mips.h"
#include "linker/targets/mips/target-mips.h"

namespace quarry {

namespace {

using namespace elf;
using mips::Mips_step;
using mips::Mips_value;
using mips::Reloc_status;

// The bytes a type reads and writes at its place.
unsigned int field_size(unsigned int r_type) {
  switch (r_type) {
    case R_MIPS_16:
    case R_MICROMIPS_PC7_S1:
    case R_MICROMIPS_PC10_S1:
      return 2;
    case R_MIPS_64:
    case R_MIPS_SUB:
    case R_MICROMIPS_SUB:
    case R_MIPS_TLS_DTPREL64:
    case R_MIPS_TLS_TPREL64:
      return 8;
    case R_MIPS_NONE:
      return 0;
    default:
      return 4;
  }
}

bool is_hi16(unsigned int r_type) {
  return r_type == R_MIPS_HI16 || r_type == R_MIPS16_HI16 || r_type == R_MICROMIPS_HI16;
}
bool is_lo16(unsigned int r_type) {
  return r_type == R_MIPS_LO16 || r_type == R_MIPS16_LO16 || r_type == R_MICROMIPS_LO16 ||
         r_type == R_MICROMIPS_HI0_LO16;
}
bool is_jump(unsigned int r_type) {
  return r_type == R_MIPS_26 || r_type == R_MIPS16_26 || r_type == R_MICROMIPS_26_S1;
}

// The types the plain calculations serve.
bool is_plain(unsigned int r_type) {
  switch (r_type) {
    case R_MIPS_16: case R_MIPS_32: case R_MIPS_64: case R_MIPS_PC32: case R_MIPS_SUB:
    case R_MICROMIPS_SUB: case R_MIPS_HIGHER: case R_MICROMIPS_HIGHER: case R_MIPS_HIGHEST:
    case R_MICROMIPS_HIGHEST: case R_MIPS_PC16: case R_MIPS_PC21_S2: case R_MIPS_PC26_S2:
    case R_MIPS_PC18_S3: case R_MIPS_PC19_S2: case R_MICROMIPS_PC7_S1: case R_MICROMIPS_PC10_S1:
    case R_MICROMIPS_PC16_S1: case R_MIPS_TLS_DTPREL_HI16: case R_MIPS16_TLS_DTPREL_HI16:
    case R_MICROMIPS_TLS_DTPREL_HI16: case R_MIPS_TLS_DTPREL_LO16: case R_MIPS16_TLS_DTPREL_LO16:
    case R_MICROMIPS_TLS_DTPREL_LO16: case R_MIPS_TLS_TPREL_HI16: case R_MIPS16_TLS_TPREL_HI16:
    case R_MICROMIPS_TLS_TPREL_HI16: case R_MIPS_TLS_TPREL_LO16: case R_MIPS16_TLS_TPREL_LO16:
    case R_MICROMIPS_TLS_TPREL_LO16: case R_MIPS_TLS_DTPREL32: case R_MIPS_TLS_DTPREL64:
    case R_MIPS_TLS_TPREL32: case R_MIPS_TLS_TPREL64: case R_MIPS_GPREL16: case R_MIPS_LITERAL:
    case R_MIPS16_GPREL: case R_MICROMIPS_GPREL16: case R_MICROMIPS_LITERAL:
    case R_MICROMIPS_GPREL7_S2: case R_MIPS_GPREL32: case R_MIPS_JALR: case R_MICROMIPS_JALR:
      return true;
    default:
      return false;
  }
}

// The symbol value of a step: the driver's record, or a value the step
// put in its place (the ISA bit, gp, a special symbol of an ELF64 step).
template <int size>
struct Step_value {
  using Address = typename Mips_value<size>::Address;
  const Local_symbol_value<size>* record;
  const Relobj* object;
  bool substituted;
  Address value;

  static Address of(const void* context, Address addend) {
    const auto* self = static_cast<const Step_value*>(context);
    if (self->substituted) return self->value + addend;
    return self->record->value(self->object, addend);
  }
  Mips_value<size> as_value() const { return {&Step_value::of, this}; }
  void substitute(Address v) {
    substituted = true;
    value = v;
  }
};

template <int size, bool big_endian, int sh_type>
class Relocate_mips {
 public:
  using Address = typename Mips_value<size>::Address;
  using Record = Mips_reloc_record<static_cast<unsigned int>(sh_type), size, big_endian>;

  Relocate_mips(const unsigned char* prelocs, size_t count) : prelocs_(prelocs), count_(count) {}

  void relocate(const Relocate_info<size, big_endian>* relinfo, Target_mips<size, big_endian>* target,
                Output_section*, size_t relnum, const unsigned char* reloc, unsigned int,
                const Sized_global_symbol<size>* gsym, const Local_symbol_value<size>* psymval,
                unsigned char* view, Address address, uint64_t bytes_to_end) {
    auto* object = static_cast<Mips_relobj<size, big_endian>*>(relinfo->relocated_object);
    const Record record(reloc);
    const unsigned int r_sym = record.r_sym();
    unsigned int types[3] = {record.r_type(), record.r_type2(), record.r_type3()};
    const unsigned int steps = size == 64 ? 3 : 1;
    const off_t r_offset = static_cast<off_t>(record.r_offset());
    // Pending deferred HI16s keep their value record by pointer: it must
    // outlive this call, so each step's value lives in the relocator.
    Step_value<size>& sv = value_slot();
    sv = {psymval, object, false, 0};

    bool target_is_mips16 = false, target_is_micromips = false, gp_disp = false;
    const Address gp = static_cast<Address>(target->gp_value());
    if (gsym != nullptr) {
      const unsigned char other = gsym->st_other();
      target_is_mips16 = is_mips16_other(other);
      target_is_micromips = is_micromips_other(other);
      const Address v = psymval->value(object, 0);
      if ((target_is_mips16 || target_is_micromips) && v != 0) sv.substitute(v | 1);
      if (size == 32 && !object->is_n32() && std::strcmp(gsym->name(), "_gp_disp") == 0) {
        gp_disp = true;
        const unsigned int t = types[0];
        if (!is_hi16(t) && !is_lo16(t) && t != R_MIPS_PCHI16 && t != R_MIPS_PCLO16 &&
            t != R_MICROMIPS_HI0_LO16)
          report_error_at_location(relinfo, relnum, r_offset,
                                   _("relocations against _gp_disp are permitted only with "
                                     "R_MIPS_HI16 and R_MIPS_LO16 relocations."));
      }
      if (std::strcmp(gsym->name(), "__gnu_local_gp") == 0) sv.substitute(gp);
    } else {
      target_is_mips16 = object->local_symbol_is_mips16(r_sym);
      target_is_micromips = object->local_symbol_is_micromips(r_sym);
      if (target_is_mips16 || target_is_micromips) sv.substitute(psymval->value(object, 1));
    }

    const unsigned int first = types[0];
    if ((first == R_MIPS16_26 && target_is_micromips) ||
        ((first == R_MICROMIPS_26_S1 || first == R_MICROMIPS_PC7_S1 ||
          first == R_MICROMIPS_PC10_S1 || first == R_MICROMIPS_PC16_S1) &&
         target_is_mips16))
      report_error(_("MIPS16 and microMIPS functions cannot call each other"));
    bool cross_mode_jump = false;
    if (gsym == nullptr || !is_undefined_and_weak(gsym)) {
      if (first == R_MIPS16_26)
        cross_mode_jump = !target_is_mips16;
      else if (first == R_MICROMIPS_26_S1)
        cross_mode_jump = !target_is_micromips;
      else if (first == R_MIPS_26 || first == R_MIPS_JALR)
        cross_mode_jump = target_is_mips16 || target_is_micromips;
    }
    bool refs_local = true;
    if (gsym != nullptr) {
      const auto* msym = static_cast<const Mips_global_symbol<size>*>(gsym);
      refs_local = mips_resolves_locally(gsym, gsym->has_dynsym_index(), msym->got_only_for_calls);
    }

    // The next record, which a composite's last step waits for.
    const size_t index = static_cast<size_t>((reloc - prelocs_) / Record::record_size);
    const bool has_next = index + 1 < count_;
    const Record next(has_next ? reloc + Record::record_size : reloc);
    const bool next_same_place =
        has_next && next.r_offset() == record.r_offset() && next.r_type() != R_MIPS_NONE;

    const uint64_t bytes = bytes_to_end;
    for (unsigned int i = 0; i < steps; ++i)
      if (field_size(types[i]) > bytes) {
        report_error_at_location(relinfo, relnum, r_offset, _("reloc has bad offset %zu"),
                                 static_cast<size_t>(record.r_offset()));
        return;
      }
    // An instruction whose halves are gathered spans four bytes.
    if ((mips::is_mips16_reloc(first) || mips::is_gathered_micromips_reloc(first)) && bytes < 4) {
      report_error_at_location(relinfo, relnum, r_offset, _("reloc has bad offset %zu"),
                               static_cast<size_t>(record.r_offset()));
      return;
    }
    if (size == 64 && record.r_ssym() > RSS_LOC) {
      report_error_at_location(relinfo, relnum, r_offset, _("unsupported reloc %u"), first);
      return;
    }

    bool extract = sh_type == SHT_REL;
    mips::gather_insn<big_endian>(view, first);
    Reloc_status status = Reloc_status::ok;
    for (unsigned int i = 0; i < steps; ++i) {
      const unsigned int r_type = types[i];
      if (i > 0 && r_type == R_MIPS_NONE) break;
      if (i == 0 && r_type == R_MIPS_NONE) break;
      Mips_step<size> step;
      step.addend = static_cast<Address>(Record::has_addend ? record.r_addend() : 0);
      if (state_.calculate_only) {
        step.addend = state_.calculated_value;
        extract = false;
      }
      step.extract_addend = extract;
      step.calculate_only = (size == 64 && i < 2) ? types[i + 1] != R_MIPS_NONE : next_same_place;
      step.address = address;
      step.local = gsym == nullptr;
      step.refs_local = refs_local;
      step.undefined_weak = gsym != nullptr && is_undefined_and_weak(gsym);
      step.cross_mode_jump = i == 0 && cross_mode_jump;
      step.gp_disp = gp_disp;
      step.gp = gp;
      step.gp0 = object->gp0();
      if (i == 1) {
        switch (record.r_ssym()) {
          case RSS_GP: sv.substitute(gp); break;
          case RSS_GP0: sv.substitute(object->gp0()); break;
          case RSS_LOC: sv.substitute(address); break;
          default: sv.substitute(0); break;
        }
      } else if (i == 2) {
        sv.substitute(0);
      }
      const Mips_value<size> value = sv.as_value();
      if (is_hi16(r_type)) {
        if (sh_type == SHT_REL) {
          mips::defer_hi16<size, big_endian>(view, r_type, r_sym, value, step, &state_);
          pinned_ = true;
        }
        else
          status = mips::apply_hi16<size, big_endian>(view, r_type, value, step.addend, false,
                                                      address, gp_disp, gp, 0,
                                                      step.calculate_only, &state_);
      } else if (is_lo16(r_type)) {
        status = mips::lo16_calculation<size, big_endian>(view, r_type, r_sym, value, step, &state_);
      } else if (is_jump(r_type)) {
        status = mips::jump_calculation<size, big_endian>(view, r_type, value, step, &state_);
      } else if (is_plain(r_type)) {
        // Static output: every data word is final here.
        status = mips::plain_calculation<size, big_endian>(view, r_type, value, step, true, &state_);
      } else {
        report_error_at_location(relinfo, relnum, r_offset, _("unsupported reloc %u"), r_type);
      }
    }
    mips::scatter_insn<big_endian>(view, first, true);

    switch (status) {
      case Reloc_status::ok:
        break;
      case Reloc_status::overflow:
        if (gsym == nullptr)
          report_error_at_location(relinfo, relnum, r_offset,
                                   _("relocation overflow: %u against local symbol %u in %s"), first,
                                   r_sym, object->name().c_str());
        else if (gsym->source() == source_object && !gsym->is_undefined() &&
                 !gsym->is_common())
          report_error_at_location(relinfo, relnum, r_offset,
                                   _("relocation overflow: %u against '%s' defined in %s"), first,
                                   name_for_messages(gsym).c_str(), gsym->object()->name().c_str());
        else
          report_error_at_location(relinfo, relnum, r_offset, _("relocation overflow: %u against '%s'"),
                                   first, name_for_messages(gsym).c_str());
        break;
      case Reloc_status::bad_opcode:
        report_error_at_location(relinfo, relnum, r_offset,
                                 _("unexpected opcode while processing relocation"));
        break;
      case Reloc_status::unaligned_pc:
        report_error_at_location(relinfo, relnum, r_offset, _("unaligned PC-relative relocation"));
        break;
    }
  }

 private:
  // A slot per record that a deferred HI16 may still read: the slots stay
  // put while the section is relocated.
  Step_value<size>& value_slot() {
    if (values_.empty() || pinned_) values_.emplace_back();
    pinned_ = false;
    return values_.back();
  }

  const unsigned char* prelocs_;
  size_t count_;
  mips::Mips_relocator<size, big_endian> state_;
  std::deque<Step_value<size>> values_;
  bool pinned_ = false;  // a deferred HI16 reads the last slot
};

template <int size, bool big_endian, int sh_type>
void relocate_mips_section(const Relocate_info<size, big_endian>* relinfo,
                           Target_mips<size, big_endian>* target, const unsigned char* prelocs,
                           size_t reloc_count, Output_section* output_section,
                           bool needs_special_offset_handling, unsigned char* view,
                           typename Mips_value<size>::Address view_address, uint64_t view_size,
                           const Reloc_symbol_overrides* overrides) {
  Relocate_mips<size, big_endian, sh_type> relocate(prelocs, reloc_count);
  quarry::relocate_section<size, big_endian, sh_type, Target_mips<size, big_endian>,
                           Relocate_mips<size, big_endian, sh_type>,
                           Mips_reloc_types<sh_type, size, big_endian>>(
      relinfo, target, prelocs, reloc_count, output_section, needs_special_offset_handling, view,
      view_address, view_size, overrides, &relocate);
}

}  // namespace

template <int size, bool big_endian>
void Target_mips<size, big_endian>::relocate_section(const Relocate_info<size, big_endian>* relinfo,
                                                     unsigned int sh_type,
                                                     const unsigned char* prelocs,
                                                     size_t reloc_count,
                                                     Output_section* output_section,
                                                     bool needs_special_offset_handling,
                                                     unsigned char* view, Address view_address,
                                                     uint64_t view_size,
                                                     const Reloc_symbol_overrides* overrides) {
  if (sh_type == SHT_REL)
    relocate_mips_section<size, big_endian, SHT_REL>(relinfo, this, prelocs, reloc_count,
                                                     output_section, needs_special_offset_handling,
                                                     view, view_address, view_size, overrides);
  else if (sh_type == SHT_RELA)
    relocate_mips_section<size, big_endian, SHT_RELA>(relinfo, this, prelocs, reloc_count,
                                                      output_section, needs_special_offset_handling,
                                                      view, view_address, view_size, overrides);
}

#define QUARRY_INSTANTIATE_MIPS(size, big_endian)                                          \
  template void Target_mips<size, big_endian>::relocate_section(                          \
      const Relocate_info<size, big_endian>*, unsigned int, const unsigned char*, size_t, \
      Output_section*, bool, unsigned char*, Address, uint64_t, const Reloc_symbol_overrides*);
QUARRY_INSTANTIATE_MIPS(32, false)
QUARRY_INSTANTIATE_MIPS(32, true)
QUARRY_INSTANTIATE_MIPS(64, false)
QUARRY_INSTANTIATE_MIPS(64, true)
#undef QUARRY_INSTANTIATE_MIPS

}  // namespace quarry
