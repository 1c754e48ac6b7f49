// MIPS relocation application: the generic relocation loop with the MIPS
// record layout, and the per-record step that decodes the record (up to
// three types in an ELF64 one), chooses the symbol value with its ISA bit,
// decides the mode switches, runs each type's calculation in turn (all but
// the last only calculate, and a composite may span records at one offset)
// and reports the last step's status at the relocation.
#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "linker/base/errors.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/mips16-stubs-mips.h"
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

bool is_got16(unsigned int r_type) {
  return r_type == R_MIPS_GOT16 || r_type == R_MIPS16_GOT16 || r_type == R_MICROMIPS_GOT16;
}

// The GOT types other than a local GOT16, and the value each writes of
// its entry's gp-relative offset G: the low half, checked, or unchecked,
// or the high half of HI16 style, or the whole word.
enum class Got_field { none, low_checked, low, high, word };
Got_field got_field(unsigned int r_type) {
  switch (r_type) {
    case R_MIPS_GOT16:
    case R_MIPS16_GOT16:
    case R_MICROMIPS_GOT16:
    case R_MIPS_CALL16:
    case R_MIPS16_CALL16:
    case R_MICROMIPS_CALL16:
    case R_MIPS_GOT_DISP:
    case R_MICROMIPS_GOT_DISP:
    case R_MIPS_GOT_PAGE:
    case R_MICROMIPS_GOT_PAGE:
    case R_MIPS_TLS_GD:
    case R_MIPS16_TLS_GD:
    case R_MICROMIPS_TLS_GD:
    case R_MIPS_TLS_GOTTPREL:
    case R_MIPS16_TLS_GOTTPREL:
    case R_MICROMIPS_TLS_GOTTPREL:
    case R_MIPS_TLS_LDM:
    case R_MIPS16_TLS_LDM:
    case R_MICROMIPS_TLS_LDM:
      return Got_field::low_checked;
    case R_MIPS_GOT_LO16:
    case R_MIPS_CALL_LO16:
    case R_MICROMIPS_GOT_LO16:
    case R_MICROMIPS_CALL_LO16:
      return Got_field::low;
    case R_MIPS_GOT_HI16:
    case R_MIPS_CALL_HI16:
    case R_MICROMIPS_GOT_HI16:
    case R_MICROMIPS_CALL_HI16:
      return Got_field::high;
    case R_MIPS_EH:
      return Got_field::word;
    default:
      return Got_field::none;
  }
}

// The types the plain calculations serve.
bool is_plain(unsigned int r_type) {
  switch (r_type) {
    case R_MIPS_16:
    case R_MIPS_32:
    case R_MIPS_64:
    case R_MIPS_PC32:
    case R_MIPS_SUB:
    case R_MICROMIPS_SUB:
    case R_MIPS_HIGHER:
    case R_MICROMIPS_HIGHER:
    case R_MIPS_HIGHEST:
    case R_MICROMIPS_HIGHEST:
    case R_MIPS_PC16:
    case R_MIPS_PC21_S2:
    case R_MIPS_PC26_S2:
    case R_MIPS_PC18_S3:
    case R_MIPS_PC19_S2:
    case R_MICROMIPS_PC7_S1:
    case R_MICROMIPS_PC10_S1:
    case R_MICROMIPS_PC16_S1:
    case R_MIPS_TLS_DTPREL_HI16:
    case R_MIPS16_TLS_DTPREL_HI16:
    case R_MICROMIPS_TLS_DTPREL_HI16:
    case R_MIPS_TLS_DTPREL_LO16:
    case R_MIPS16_TLS_DTPREL_LO16:
    case R_MICROMIPS_TLS_DTPREL_LO16:
    case R_MIPS_TLS_TPREL_HI16:
    case R_MIPS16_TLS_TPREL_HI16:
    case R_MICROMIPS_TLS_TPREL_HI16:
    case R_MIPS_TLS_TPREL_LO16:
    case R_MIPS16_TLS_TPREL_LO16:
    case R_MICROMIPS_TLS_TPREL_LO16:
    case R_MIPS_TLS_DTPREL32:
    case R_MIPS_TLS_DTPREL64:
    case R_MIPS_TLS_TPREL32:
    case R_MIPS_TLS_TPREL64:
    case R_MIPS_GPREL16:
    case R_MIPS_LITERAL:
    case R_MIPS16_GPREL:
    case R_MICROMIPS_GPREL16:
    case R_MICROMIPS_LITERAL:
    case R_MICROMIPS_GPREL7_S2:
    case R_MIPS_GPREL32:
    case R_MIPS_JALR:
    case R_MICROMIPS_JALR:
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

// Whether section SHNDX of OBJECT is a MIPS16 stub or .pdr, whose
// references name the function itself, never its stub.
template <int size, bool big_endian>
bool in_stub_or_pdr(const Mips_relobj<size, big_endian>* object, unsigned int shndx) {
  return shndx == object->pdr_shndx() || (object->mips16_stubs() != nullptr && object->is_mips16_stub_section(shndx));
}

template <int size, bool big_endian, int sh_type>
class Relocate_mips {
 public:
  using Address = typename Mips_value<size>::Address;
  using Record = Mips_reloc_record<static_cast<unsigned int>(sh_type), size, big_endian>;

  Relocate_mips(const unsigned char* prelocs, size_t count, unsigned int local_count)
      : prelocs_(prelocs), count_(count), local_count_(local_count) {}

  void relocate(const Relocate_info<size, big_endian>* relinfo, Target_mips<size, big_endian>* target,
                Output_section* output_section, size_t relnum, const unsigned char* reloc, unsigned int,
                const Sized_global_symbol<size>* gsym, const Local_symbol_value<size>* psymval, unsigned char* view,
                Address address, uint64_t bytes_to_end) {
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
    // The object's gp: that of the GOT it uses.
    const Address output_gp = static_cast<Address>(target->gp_value());
    const Address gp = static_cast<Address>(
        output_gp + (target->got() != nullptr ? target->got()->partition_offset_in(got_partition(target, object)) : 0));
    if (gsym != nullptr) {
      const unsigned char other = gsym->st_other();
      target_is_mips16 = is_mips16_other(other);
      target_is_micromips = is_micromips_other(other);
      const Address v = psymval->value(object, 0);
      if ((target_is_mips16 || target_is_micromips) && v != 0) sv.substitute(v | 1);
      uint64_t entry;
      if (target->plt_value(gsym, types[0], &entry, &target_is_mips16, &target_is_micromips))
        sv.substitute(static_cast<Address>(entry));
      if (size == 32 && !object->is_n32() && static_cast<const Mips_global_symbol<size>*>(gsym)->is_gp_disp) {
        gp_disp = true;
        const unsigned int t = types[0];
        if (!is_hi16(t) && !is_lo16(t) && t != R_MIPS_PCHI16 && t != R_MIPS_PCLO16 && t != R_MICROMIPS_HI0_LO16)
          report_error_at_location(relinfo, relnum, r_offset,
                                   _("relocations against _gp_disp are permitted only with "
                                     "R_MIPS_HI16 and R_MIPS_LO16 relocations."));
      }
      if (static_cast<const Mips_global_symbol<size>*>(gsym)->is_gnu_local_gp) sv.substitute(gp);
      const auto* msym = static_cast<const Mips_global_symbol<size>*>(gsym);
      const auto* la25 = target->la25_stubs();
      const bool has_la25 = msym->la25_stub_offset != Mips_global_symbol<size>::none;
      // MIPS16 code calls a standard function (or one through the PLT) by
      // its call stub; standard code reaches a MIPS16 function by its fn
      // stub, or the LA25 stub in front of that. The stubs' own references
      // and .pdr's go to the function itself.
      if (types[0] == R_MIPS16_26 && msym->call_stub != nullptr && (gsym->has_plt_offset() || !target_is_mips16)) {
        sv.substitute(static_cast<Address>(msym->call_stub->output_address()));
      } else if (types[0] != R_MIPS16_26 && msym->fn_stub != nullptr &&
                 (types[0] != R_MIPS16_CALL16 || msym->referenced_outside_mips16) &&
                 !in_stub_or_pdr(object, relinfo->data_index)) {
        if (!msym->referenced_outside_mips16 || (has_la25 && la25 == nullptr)) internal_unreachable();
        sv.substitute(static_cast<Address>(has_la25 ? la25->address() + msym->la25_stub_offset
                                                    : msym->fn_stub->output_address()));
        target_is_mips16 = false;
      } else if (has_la25 && !object->is_pic() && is_la25_branch(types[0], target_is_mips16)) {
        // A branch from code that is not PIC to a PIC function goes
        // through the function's LA25 stub, which sets $25.
        if (la25 == nullptr) internal_unreachable();
        sv.substitute(static_cast<Address>(la25->address() + msym->la25_stub_offset + (target_is_micromips ? 1 : 0)));
      }
    } else {
      target_is_mips16 = object->local_symbol_is_mips16(r_sym);
      target_is_micromips = object->local_symbol_is_micromips(r_sym);
      if (target_is_mips16 || target_is_micromips) sv.substitute(psymval->value(object, 1));
      // The local stubs this object kept, as for global symbols.
      if (const Mips16_stubs* stubs = object->mips16_stubs()) {
        if (types[0] == R_MIPS16_26) {
          const Mips16_stub_section* stub = stubs->local_call_stub(r_sym);
          if (stub != nullptr && !target_is_mips16) sv.substitute(static_cast<Address>(stub->output_address()));
        } else if (const Mips16_stub_section* stub = stubs->local_fn_stub(r_sym);
                   stub != nullptr && !in_stub_or_pdr(object, relinfo->data_index)) {
          sv.substitute(static_cast<Address>(stub->output_address()));
          target_is_mips16 = false;
        }
      }
    }

    // A reference to a discarded section through the GOT has no GOT entry
    // to take (the scan passed it over); the LO16 or GOT_OFST that goes
    // with it is not reported again.
    if (gsym == nullptr && warn_discarded_) {
      bool is_ordinary;
      const unsigned int shndx = psymval->input_shndx(&is_ordinary);
      if (local_section_is_discarded(relinfo->symbol_table, object, shndx, is_ordinary)) {
        const unsigned int t = types[0];
        if (got_field(t) != Got_field::none && t != R_MIPS_TLS_LDM && t != R_MIPS16_TLS_LDM &&
            t != R_MICROMIPS_TLS_LDM) {
          report_error(_("undefined or discarded local symbol %u from  object %s in GOT"), r_sym,
                       object->name().c_str());
          discarded_got_syms_.push_back(r_sym);
          return;
        }
        const bool partner = is_lo16(t) || t == R_MIPS_GOT_OFST || t == R_MICROMIPS_GOT_OFST;
        if (!partner ||
            std::find(discarded_got_syms_.begin(), discarded_got_syms_.end(), r_sym) == discarded_got_syms_.end())
          report_warning_at_location(relinfo, relnum, r_offset, _("relocation refers to discarded section"));
      }
    }

    const unsigned int first = types[0];
    if ((first == R_MIPS16_26 && target_is_micromips) ||
        ((first == R_MICROMIPS_26_S1 || first == R_MICROMIPS_PC7_S1 || first == R_MICROMIPS_PC10_S1 ||
          first == R_MICROMIPS_PC16_S1) &&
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
    const bool next_same_place = has_next && next.r_offset() == record.r_offset() && next.r_type() != R_MIPS_NONE;

    // The last step writes its field; the calculate-only steps before it
    // read at most the instruction word.
    unsigned int needed = 0;
    for (unsigned int i = 0; i < steps && (i == 0 || types[i] != R_MIPS_NONE); ++i) {
      const bool last = i + 1 == steps || types[i + 1] == R_MIPS_NONE;
      const unsigned int bytes = field_size(types[i]);
      needed = std::max(needed, last ? bytes : std::min(bytes, 4u));
    }
    if (needed > bytes_to_end) {
      report_error_at_location(relinfo, relnum, r_offset, _("reloc has bad offset %zu"),
                               static_cast<size_t>(record.r_offset()));
      return;
    }
    const uint64_t bytes = bytes_to_end;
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
      if (r_type == R_MIPS_NONE) break;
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
          case RSS_GP:
            sv.substitute(output_gp);
            break;
          case RSS_GP0:
            sv.substitute(object->gp0());
            break;
          case RSS_LOC:
            sv.substitute(address);
            break;
          default:
            sv.substitute(0);
            break;
        }
      } else if (i == 2) {
        sv.substitute(0);
      }
      const Mips_value<size> value = sv.as_value();
      if (is_hi16(r_type)) {
        if (sh_type == SHT_REL) {
          mips::defer_hi16<size, big_endian>(view, r_type, r_sym, value, step, &state_);
          pinned_ = true;
        } else
          status = mips::apply_hi16<size, big_endian>(view, r_type, value, step.addend, false, address, gp_disp, gp, 0,
                                                      step.calculate_only, &state_);
      } else if (is_got16(r_type) && gsym == nullptr) {
        if (sh_type == SHT_REL) {
          got16_list_.push_back({view, r_type, r_sym, step.addend, psymval_section(relinfo, psymval), &sv});
          pinned_ = true;
          state_.set_result(false, 0);
        } else {
          status = local_got16(relinfo, target, view, value, step.addend, false, 0, psymval_section(relinfo, psymval),
                               step.calculate_only);
        }
      } else if (r_type == R_MIPS_PCHI16) {
        status = mips::pchi16_calculation<size, big_endian>(view, r_sym, value, step, &state_);
        if (sh_type == SHT_REL) pinned_ = true;
      } else if (r_type == R_MIPS_PCLO16) {
        status = mips::pclo16_calculation<size, big_endian>(view, r_sym, value, step, &state_);
      } else if (is_lo16(r_type)) {
        status = resolve_got16(relinfo, target, view, r_type, r_sym, step);
        if (status == Reloc_status::ok)
          status = mips::lo16_calculation<size, big_endian>(view, r_type, r_sym, value, step, &state_);
      } else if (is_jump(r_type)) {
        status = mips::jump_calculation<size, big_endian>(view, r_type, value, step, &state_);
      } else if (r_type == R_MIPS_GOT_OFST || r_type == R_MICROMIPS_GOT_OFST) {
        const uint32_t ins = elf::read_value<big_endian, uint32_t>(view);
        const Address a = step.extract_addend ? static_cast<Address>(ins & 0xffff) : step.addend;
        Address v = a;
        if (refs_local) {
          const Address sa = value(a);
          v = sa - static_cast<Address>((sa + 0x8000) & ~Address{0xffff});
        }
        status = write_low16(view, v, true, step.calculate_only);
      } else if (got_field(r_type) != Got_field::none) {
        status = got_relocation(relinfo, relnum, r_offset, target, view, r_type, r_sym, gsym, step, refs_local, value);
      } else if (is_plain(r_type)) {
        // A data word the loader binds to a symbol keeps only its addend.
        status = mips::plain_calculation<size, big_endian>(
            view, r_type, value, step, !target->data_word_bound_by_loader(gsym, output_section), &state_);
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
                                   _("relocation overflow: %u against local symbol %u in %s"), first, r_sym,
                                   object->name().c_str());
        else if (gsym->source() == source_object && !gsym->is_undefined() && !gsym->is_common())
          report_error_at_location(relinfo, relnum, r_offset, _("relocation overflow: %u against '%s' defined in %s"),
                                   first, name_for_messages(gsym).c_str(), gsym->object()->name().c_str());
        else
          report_error_at_location(relinfo, relnum, r_offset, _("relocation overflow: %u against '%s'"), first,
                                   name_for_messages(gsym).c_str());
        break;
      case Reloc_status::bad_opcode:
        report_error_at_location(relinfo, relnum, r_offset, _("unexpected opcode while processing relocation"));
        break;
      case Reloc_status::unaligned_pc:
        report_error_at_location(relinfo, relnum, r_offset, _("unaligned PC-relative relocation"));
        break;
    }
  }

  // The driver's rule for references to discarded sections, whose warning
  // relocate() gives itself: a GOT reference gets the GOT's message.
  Discarded_reloc_rule discarded_reloc_rule(const std::string& name) {
    const Discarded_reloc_rule rule = quarry::discarded_reloc_rule(name);
    warn_discarded_ = rule == Discarded_reloc_rule::zero_with_warning;
    return warn_discarded_ ? Discarded_reloc_rule::zero_silently : rule;
  }

  // The deferred HI16s and PCHI16s of global symbols still waiting at the
  // section's end.
  size_t unmatched_global_hi16() const {
    size_t n = 0;
    for (const auto& entry : state_.hi16_list)
      if (entry.r_sym >= local_count_) ++n;
    for (const auto& entry : state_.pchi16_list)
      if (entry.r_sym >= local_count_) ++n;
    return n;
  }

 private:
  struct Pending_got16 {
    unsigned char* view;
    unsigned int r_type;
    unsigned int r_sym;
    Address addend;
    unsigned int shndx;
    const Step_value<size>* value;
  };

  // The input section of a local symbol's record, for its GOT page run.
  static unsigned int psymval_section(const Relocate_info<size, big_endian>*, const Local_symbol_value<size>* psymval) {
    bool is_ordinary;
    const unsigned int shndx = psymval->input_shndx(&is_ordinary);
    return is_ordinary ? shndx : 0;
  }

  // G: the offset of a GOT entry from the object's gp, as the 16-bit
  // fields take it.
  Address from_gp(const Target_mips<size, big_endian>* target, const Relobj* object, uint32_t offset) {
    const auto* got = target->got();
    const uint64_t gp = target->gp_value() + got->partition_offset_in(got_partition(target, object));
    const int32_t g = static_cast<int32_t>(static_cast<uint32_t>(got->address() + offset - gp));
    return static_cast<Address>(static_cast<int64_t>(g));
  }

  Reloc_status write_low16(unsigned char* view, Address v, bool checked, bool calculate_only) {
    state_.set_result(calculate_only, v);
    if (calculate_only) return Reloc_status::ok;
    const uint32_t ins = elf::read_value<big_endian, uint32_t>(view);
    elf::write_value<big_endian>(view, (ins & 0xffff0000u) | static_cast<uint32_t>(v & 0xffff));
    return checked && static_cast<Address>(v + 0x8000) > 0xffff ? Reloc_status::overflow : Reloc_status::ok;
  }

  // A local GOT16: the page word of the address's 64 KiB page.
  Reloc_status local_got16(const Relocate_info<size, big_endian>* relinfo, const Target_mips<size, big_endian>* target,
                           unsigned char* view, Mips_value<size> value, Address addend, bool extract_addend,
                           Address lo_addend, unsigned int shndx, bool calculate_only) {
    const auto* object = relinfo->relocated_object;
    const uint32_t ins = elf::read_value<big_endian, uint32_t>(view);
    const Address a = extract_addend ? static_cast<Address>(static_cast<int64_t>(
                                           static_cast<int32_t>((ins << 16) + static_cast<uint32_t>(lo_addend))))
                                     : addend;
    const Address page = static_cast<Address>((value(a) + 0x8000) & 0xffff0000u);
    Output_section* os = shndx != 0 ? object->do_output_section(shndx) : nullptr;
    // A folded section has no place of its own: its pages go by value.
    const Address section_address =
        static_cast<Address>(os != nullptr ? os->address() + object->do_output_section_offset(shndx) : 0);
    const uint32_t offset = shndx == 0 || target->got() == nullptr
                                ? Mips_output_data_got<size, big_endian>::none
                                : target->got()->page_offset(object, shndx, section_address, page);
    if (offset == Mips_output_data_got<size, big_endian>::none) return Reloc_status::overflow;
    return write_low16(view, from_gp(target, object, offset), true, calculate_only);
  }

  // Completes the REL local GOT16s of R_SYM that this LO16 pairs with.
  Reloc_status resolve_got16(const Relocate_info<size, big_endian>* relinfo,
                             const Target_mips<size, big_endian>* target, unsigned char* view, unsigned int r_type,
                             unsigned int r_sym, const Mips_step<size>& step) {
    if (!step.extract_addend) return Reloc_status::ok;
    const Address lo_addend = static_cast<Address>(
        static_cast<int64_t>(static_cast<int16_t>(elf::read_value<big_endian, uint32_t>(view) & 0xffff)));
    for (size_t i = 0; i < got16_list_.size();) {
      const Pending_got16& entry = got16_list_[i];
      if (entry.r_sym != r_sym || !mips::is_lo16_partner(entry.r_type, r_type)) {
        ++i;
        continue;
      }
      mips::gather_insn<big_endian>(entry.view, entry.r_type);
      const Reloc_status status = local_got16(relinfo, target, entry.view, entry.value->as_value(), entry.addend, true,
                                              lo_addend, entry.shndx, step.calculate_only);
      mips::scatter_insn<big_endian>(entry.view, entry.r_type, false);
      if (status != Reloc_status::ok) return status;
      got16_list_.erase(got16_list_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return Reloc_status::ok;
  }

  // The GOT types against a global symbol, or a local one's GOT_DISP and
  // TLS kinds.
  Reloc_status got_relocation(const Relocate_info<size, big_endian>* relinfo, size_t relnum, off_t r_offset,
                              const Target_mips<size, big_endian>* target, unsigned char* view, unsigned int r_type,
                              unsigned int r_sym, const Sized_global_symbol<size>* gsym, const Mips_step<size>& step,
                              bool refs_local, Mips_value<size> value) {
    using Got = Mips_output_data_got<size, big_endian>;
    const Got* got = target->got();
    // Only the scan of allocated sections makes GOT entries: a GOT type in
    // debug data (damaged input) has no GOT, or no entry, to refer to.
    if (got == nullptr) {
      report_error_at_location(relinfo, relnum, r_offset, _("unsupported reloc %u"), r_type);
      return Reloc_status::ok;
    }
    typename Got::Tls_kind kind = Got::standard;
    switch (r_type) {
      case R_MIPS_TLS_GD:
      case R_MIPS16_TLS_GD:
      case R_MICROMIPS_TLS_GD:
        kind = Got::tls_pair;
        break;
      case R_MIPS_TLS_GOTTPREL:
      case R_MIPS16_TLS_GOTTPREL:
      case R_MICROMIPS_TLS_GOTTPREL:
        kind = Got::tls_offset;
        break;
      default:
        break;
    }
    uint32_t offset;
    const bool page = r_type == R_MIPS_GOT_PAGE || r_type == R_MICROMIPS_GOT_PAGE;
    if (r_type == R_MIPS_TLS_LDM || r_type == R_MIPS16_TLS_LDM || r_type == R_MICROMIPS_TLS_LDM) {
      offset = got->tls_ldm_offset_in(got_partition(target, relinfo->relocated_object));
    } else if (gsym != nullptr) {
      const uint32_t partition = got_partition(target, relinfo->relocated_object);
      offset = page && refs_local ? got->global_page_offset_in(partition, gsym, static_cast<int64_t>(step.addend))
                                  : got->global_offset_in(partition, gsym, kind);
    } else if (page) {
      const uint32_t ins = elf::read_value<big_endian, uint32_t>(view);
      const Address a = step.extract_addend ? static_cast<Address>(ins & 0xffff) : step.addend;
      return local_got16(relinfo, target, view, value, a, false, 0, shndx_of_local(relinfo, r_sym),
                         step.calculate_only);
    } else {
      offset = got->local_offset(relinfo->relocated_object, r_sym,
                                 kind == Got::standard ? static_cast<int64_t>(step.addend) : 0, kind);
    }
    if (offset == Got::none) {
      report_error_at_location(relinfo, relnum, r_offset, _("unsupported reloc %u"), r_type);
      return Reloc_status::ok;
    }
    const Address g = from_gp(target, relinfo->relocated_object, offset);
    switch (got_field(r_type)) {
      case Got_field::low_checked:
        return write_low16(view, g, true, step.calculate_only);
      case Got_field::low:
        return write_low16(view, g, false, step.calculate_only);
      case Got_field::high:
        return write_low16(view, static_cast<Address>((static_cast<uint32_t>(g) + 0x8000u) >> 16), false,
                           step.calculate_only);
      case Got_field::word:
        state_.set_result(step.calculate_only, g);
        if (!step.calculate_only) elf::write_value<big_endian>(view, static_cast<uint32_t>(g));
        return Reloc_status::ok;
      case Got_field::none:
        break;
    }
    return Reloc_status::ok;
  }

  static unsigned int shndx_of_local(const Relocate_info<size, big_endian>* relinfo, unsigned int r_sym) {
    const auto& entries = relinfo->relocated_object->local_values();
    if (r_sym >= entries.size() || !entries[r_sym].is_ordinary) return 0;
    return entries[r_sym].input_shndx;
  }

  // The number of the GOT that the section's object uses: every
  // relocation needs its gp, so it is found once per section.
  uint32_t got_partition(const Target_mips<size, big_endian>* target, const Relobj* object) {
    if (!got_partition_known_) {
      got_partition_ =
          target->got() != nullptr ? target->got()->partition_of(object) : Mips_output_data_got<size, big_endian>::none;
      got_partition_known_ = true;
    }
    return got_partition_;
  }

  // A slot per record that a deferred HI16 may still read: the slots stay
  // put while the section is relocated.
  Step_value<size>& value_slot() {
    if (values_.empty() || pinned_) values_.emplace_back();
    pinned_ = false;
    return values_.back();
  }

  const unsigned char* prelocs_;
  size_t count_;
  unsigned int local_count_;
  mips::Mips_relocator<size, big_endian> state_;
  std::deque<Step_value<size>> values_;
  bool pinned_ = false;  // a deferred HI16 or GOT16 reads the last slot
  std::vector<Pending_got16> got16_list_;
  uint32_t got_partition_ = 0;
  bool got_partition_known_ = false;
  bool warn_discarded_ = false;
  // Local symbols of discarded sections whose GOT reference was reported.
  std::vector<unsigned int> discarded_got_syms_;
};

template <int size, bool big_endian, int sh_type>
void relocate_mips_section(const Relocate_request<size, big_endian>& request, Target_mips<size, big_endian>* target) {
  const Relocate_info<size, big_endian>* const relinfo = request.relinfo;
  Relocate_mips<size, big_endian, sh_type> relocate(request.prelocs, request.reloc_count,
                                                    relinfo->relocated_object->local_symbol_count());
  quarry::relocate_section<size, big_endian, sh_type, Target_mips<size, big_endian>,
                           Relocate_mips<size, big_endian, sh_type>, Mips_reloc_types<sh_type, size, big_endian>>(
      request, target, &relocate);
  // A REL high part of a global symbol whose LO16 never came was left as
  // the input had it: the link must not succeed with it.
  for (size_t i = 0; i < relocate.unmatched_global_hi16(); ++i)
    report_error(_("%s: Can't find matching LO16 reloc"), relinfo->relocated_object->name().c_str());
}

}  // namespace

template <int size, bool big_endian>
void Target_mips<size, big_endian>::relocate_section(const Relocate_request<size, big_endian>& request) {
  if (request.sh_type == SHT_REL)
    relocate_mips_section<size, big_endian, SHT_REL>(request, this);
  else if (request.sh_type == SHT_RELA)
    relocate_mips_section<size, big_endian, SHT_RELA>(request, this);
}

template void Target_mips<32, false>::relocate_section(const Relocate_request<32, false>&);
template void Target_mips<32, true>::relocate_section(const Relocate_request<32, true>&);
template void Target_mips<64, false>::relocate_section(const Relocate_request<64, false>&);
template void Target_mips<64, true>::relocate_section(const Relocate_request<64, true>&);

}  // namespace quarry
