// The TILE-Gx relocation application: the target's relocate_section runs
// the generic loop with the step below. It works out S (the PLT entry for a
// symbol reached through one), the GOT offset with the GOT's bias taken off
// and the TLS transition the scan chose, computes the value of the type's
// family and puts it into the bundle's field or the data word. A value that
// does not fit its field is reported and the place kept: the instruction
// would otherwise reach somewhere else without a word said.
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/relocs/replay-reloc.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/tilegx/reloc-numbers-tilegx.h"
#include "linker/targets/tilegx/reloc-types-tilegx.h"
#include "linker/targets/tilegx/target-tilegx.h"

namespace quarry {

namespace {

using namespace elf;
using tilegx::Reloc_family;

template <int size, bool big_endian>
class Relocate_tilegx {
 public:
  using Address = typename elf::Elf_types<size>::Addr;
  using Rela = elf::Rela<size, big_endian>;
  using Info = Relocate_info<size, big_endian>;
  using Target = Target_tilegx<size, big_endian>;

  void relocate(const Info* relinfo, Target* target, Output_section*, size_t reloc_index, const unsigned char* reloc,
                unsigned int r_type, const Sized_global_symbol<size>* gsym, const Local_symbol_value<size>* psymval,
                unsigned char* place, Address place_address, uint64_t bytes_to_view_end) {
    Rela rela(reloc);
    const off_t r_offset = static_cast<off_t>(rela.get_r_offset());
    auto* object = relinfo->relocated_object;
    const unsigned int r_sym = reloc_sym<size>(rela.get_r_info());
    const Address addend = static_cast<Address>(rela.get_r_addend());
    const Location at{relinfo, reloc_index, r_offset, place, bytes_to_view_end};

    if (r_type >= tilegx::reloc_type_count) {
      report_error_at_location(relinfo, reloc_index, r_offset, _("unsupported reloc %u"), r_type);
      return;
    }

    // S: through the PLT entry where the symbol is reached by one; an
    // IFUNC's own address is its resolver.
    Local_symbol_value<size> plt_value;
    const Local_symbol_value<size>* value = psymval;
    if (gsym != nullptr && gsym->resolves_through_plt(tilegx::reference_flags(r_type))) {
      plt_value.set_output_value(static_cast<Address>(target->do_plt_address_for_global(gsym)));
      value = &plt_value;
    } else if (gsym == nullptr && psymval->is_ifunc_symbol() && object->local_has_plt_offset(r_sym)) {
      plt_value.set_output_value(static_cast<Address>(target->do_plt_address_for_local(object, r_sym)));
      value = &plt_value;
    }
    const Address s_plus_a = value->value(object, addend);
    const Address pc = place_address;

    switch (tilegx::reloc_family(r_type)) {
      case Reloc_family::none:
        return;
      case Reloc_family::data_absolute:
        write_word(at, r_type, tilegx::widen<size>(s_plus_a));
        return;
      case Reloc_family::data_pcrel:
        write_word(at, r_type, tilegx::widen<size>(static_cast<Address>(s_plus_a - pc)));
        return;
      case Reloc_family::branch:
        update_bundle(at, [&](uint64_t* bundle) {
          return tilegx::insert_branch_offset(bundle, tilegx::widen<size>(static_cast<Address>(s_plus_a - pc)));
        });
        return;
      case Reloc_family::dest_imm8:
        update_bundle(at, [&](uint64_t* bundle) {
          tilegx::insert_dest_imm8(bundle, tilegx::widen<size>(s_plus_a));
          return true;
        });
        return;
      case Reloc_family::jump:
        // The scan gave a call that cannot reach its definition directly a
        // PLT entry; one to an undefined symbol is reported by the loop.
        if (gsym != nullptr && !gsym->has_plt_offset() && !gsym->value_fixed_at_link_time() && !gsym->is_undefined() &&
            section_is_allocated(relinfo))
          internal_assert(gsym->is_defined() && !gsym->is_from_dynobj() && !gsym->is_preemptible());
        insert(at, r_type, tilegx::widen<size>(static_cast<Address>(s_plus_a - pc)));
        return;
      case Reloc_family::imm16_pcrel:
        insert(at, r_type, tilegx::widen<size>(static_cast<Address>(s_plus_a - pc)));
        return;
      case Reloc_family::imm16_absolute:
        // Also in a position-independent output, where the scan carried the
        // relocation to run time: a symbol of fixed value gets none.
        insert(at, r_type, tilegx::widen<size>(s_plus_a));
        return;
      case Reloc_family::imm16_got: {
        int64_t offset;
        if (got_offset(at, target, object, r_type, r_sym, gsym, tilegx::got_plain, &offset)) insert(at, r_type, offset);
        return;
      }
      case Reloc_family::tls:
        relocate_tls(at, target, object, r_type, r_sym, gsym, value, addend, pc);
        return;
      case Reloc_family::dynamic:
        report_error_at_location(relinfo, reloc_index, r_offset, _("unexpected reloc %u in object file"), r_type);
        return;
      case Reloc_family::unsupported:
        report_error_at_location(relinfo, reloc_index, r_offset, _("unsupported reloc %u"), r_type);
        return;
    }
  }

 private:
  struct Location {
    const Info* relinfo;
    size_t reloc_index;
    off_t r_offset;
    unsigned char* place;
    uint64_t bytes_to_view_end;
  };

  static bool section_is_allocated(const Info* relinfo) {
    return (elf::Shdr<size, big_endian>(relinfo->data_header).get_sh_flags() & SHF_ALLOC) != 0;
  }

  // Whether BYTES bytes from the place lie inside the section.
  static bool fits_view(const Location& at, uint64_t bytes) {
    if (at.bytes_to_view_end >= bytes) return true;
    report_error_at_location(at.relinfo, at.reloc_index, at.r_offset, _("reloc has bad offset %zu"),
                             static_cast<size_t>(at.r_offset));
    return false;
  }

  static void report_overflow(const Location& at) {
    report_error_at_location(at.relinfo, at.reloc_index, at.r_offset, _("relocation overflow"));
  }

  // Reads the bundle at the place, lets CHANGE update it and writes it back
  // unless the value did not fit.
  template <class Change>
  static void update_bundle(const Location& at, Change change) {
    if (!fits_view(at, 8)) return;
    uint64_t bundle = tilegx::read_bundle(at.place, big_endian);
    if (!change(&bundle)) {
      report_overflow(at);
      return;
    }
    tilegx::write_bundle(at.place, bundle, big_endian);
  }

  static void insert(const Location& at, unsigned int r_type, int64_t value) {
    update_bundle(at, [&](uint64_t* bundle) { return tilegx::insert_field(bundle, value, size, r_type); });
  }

  static void write_word(const Location& at, unsigned int r_type, int64_t value) {
    const unsigned int bytes = tilegx::data_word_bytes(r_type);
    if (!fits_view(at, bytes)) return;
    if (!tilegx::data_word_fits(value, bytes)) {
      report_overflow(at);
      return;
    }
    tilegx::write_data_word(at.place, value, bytes, big_endian);
  }

  // G(KIND) - B: the offset of the symbol's GOT entry of KIND from
  // _GLOBAL_OFFSET_TABLE_, as a signed 32-bit number. The scan passes over
  // sections that are not loaded, where such relocations come only from
  // damaged input: reported there, and nothing written.
  static bool got_offset(const Location& at, Target* target, Sized_relobj_file<size, big_endian>* object,
                         unsigned int r_type, unsigned int r_sym, const Sized_global_symbol<size>* gsym,
                         unsigned int kind, int64_t* offset) {
    const bool have = target->has_got() && (gsym != nullptr ? gsym->has_got_offset(kind)
                                                            : object->do_local_got_offset_exists(r_sym, kind, 0));
    if (!have) {
      if (section_is_allocated(at.relinfo)) internal_unreachable();
      report_error_at_location(at.relinfo, at.reloc_index, at.r_offset,
                               _("unexpected reloc %u in non-allocated section"), r_type);
      return false;
    }
    const uint64_t g = gsym != nullptr ? gsym->got_offset(kind) : object->local_got_offset(r_sym, kind, 0);
    *offset = static_cast<int32_t>(static_cast<uint32_t>(g - target->got_bias()));
    return true;
  }

  void relocate_tls(const Location& at, Target* target, Sized_relobj_file<size, big_endian>* object,
                    unsigned int r_type, unsigned int r_sym, const Sized_global_symbol<size>* gsym,
                    const Local_symbol_value<size>* value, Address addend, Address pc) {
    const Reloc_settings& options = reloc_settings();
    const bool is_final = gsym != nullptr ? gsym->value_fixed_at_link_time() : !options.shared;
    const Tls_relaxation_kind kind = target->optimize_tls_reloc(is_final, r_type);
    // The local-exec value: the offset in the block, counted from the
    // thread pointer at its start.
    auto local_exec = [&](int64_t* result) {
      if (at.relinfo->output_layout->tls_segment() == nullptr) {
        // An undefined symbol has its own error; a damaged object may name
        // a symbol that is no thread-local variable in a link that has
        // none.
        if (link_params->errors()->error_count() == 0 && (gsym == nullptr || !gsym->should_report_undefined_symbol()))
          report_error_at_location(at.relinfo, at.reloc_index, at.r_offset,
                                   _("TLS relocation %u against a symbol that is not "
                                     "thread-local, in a link without TLS data"),
                                   r_type);
        return false;
      }
      *result = tilegx::widen<size>(static_cast<Address>(value->value(object, 0) + addend));
      return true;
    };
    int64_t field;
    if (r_type >= R_TILEGX_IMM16_X0_HW0_TLS_LE && r_type <= R_TILEGX_IMM16_X1_HW1_LAST_TLS_LE) {
      if (local_exec(&field)) insert(at, r_type, field);
      return;
    }
    if (r_type >= R_TILEGX_TLS_GD_CALL) {
      if (r_type == R_TILEGX_TLS_GD_CALL && kind == tls_no_relaxation) {
        // The call goes to __tls_get_addr's PLT entry, which the scan made.
        const Global_symbol* tls_get_addr = at.relinfo->symbol_table->find_symbol_by_name("__tls_get_addr", nullptr);
        if (tls_get_addr == nullptr || !tls_get_addr->has_plt_offset()) {
          if (section_is_allocated(at.relinfo)) internal_unreachable();
          report_error_at_location(at.relinfo, at.reloc_index, at.r_offset,
                                   _("unexpected reloc %u in non-allocated section"), r_type);
          return;
        }
        const Address entry = static_cast<Address>(target->do_plt_address_for_global(tls_get_addr));
        insert(at, r_type, tilegx::widen<size>(static_cast<Address>(entry + addend - pc)));
        return;
      }
      update_bundle(at, [&](uint64_t* bundle) {
        *bundle = tilegx::tls_relax(*bundle, r_type, kind, size);
        return true;
      });
      return;
    }
    const bool general_dynamic =
        r_type == R_TILEGX_IMM16_X0_HW0_TLS_GD || r_type == R_TILEGX_IMM16_X1_HW0_TLS_GD ||
        (r_type >= R_TILEGX_IMM16_X0_HW0_LAST_TLS_GD && r_type <= R_TILEGX_IMM16_X1_HW1_LAST_TLS_GD);
    if (kind == tls_to_local_exec) {
      if (local_exec(&field)) insert(at, r_type, field);
      return;
    }
    // Initial exec never comes out of an initial-exec type.
    internal_assert(general_dynamic || kind == tls_no_relaxation);
    const unsigned int got_kind =
        general_dynamic && kind == tls_no_relaxation ? tilegx::got_module_and_offset : tilegx::got_tp_offset;
    if (got_offset(at, target, object, r_type, r_sym, gsym, got_kind, &field)) insert(at, r_type, field);
  }
};

}  // namespace

template <int size, bool big_endian>
void Target_tilegx<size, big_endian>::relocate_section(const Relocate_request<size, big_endian>& request) {
  Relocate_tilegx<size, big_endian> relocate;
  relocate_section_of_type<size, big_endian, elf::SHT_RELA>(request, this, &relocate);
}

// One recorded relocation of an unchanged input, applied again in place by
// an incremental update with the symbol's current value: the same step as
// a section's relocations, over a one-record RELA without a symbol index.
template <int size, bool big_endian>
void Target_tilegx<size, big_endian>::apply_relocation(const Relocate_info<size, big_endian>* relinfo,
                                                       uint64_t r_offset, unsigned int r_type, int64_t r_addend,
                                                       Global_symbol* symbol, unsigned char* view, Address view_address,
                                                       uint64_t view_size) {
  // The replay names only symbols the output's symbol table holds.
  internal_assert(symbol != nullptr && symbol->has_symtab_index() && symbol->symtab_index() != -1U);
  internal_assert(r_offset < view_size);
  Relocate_tilegx<size, big_endian> relocate;
  replay_recorded_relocation(relinfo, this, &relocate, 0, r_offset, r_type, r_addend, symbol,
                             replayed_symbol_value<size>(symbol), view, view_address, view_size);
}

#define QUARRY_INSTANTIATE_REPLAY(size, big_endian)                                                                 \
  template void Target_tilegx<size, big_endian>::apply_relocation(const Relocate_info<size, big_endian>*, uint64_t, \
                                                                  unsigned int, int64_t, Global_symbol*,            \
                                                                  unsigned char*, Address, uint64_t);

QUARRY_INSTANTIATE_REPLAY(32, false)
QUARRY_INSTANTIATE_REPLAY(32, true)
QUARRY_INSTANTIATE_REPLAY(64, false)
QUARRY_INSTANTIATE_REPLAY(64, true)
template void Target_tilegx<32, false>::relocate_section(const Relocate_request<32, false>&);
template void Target_tilegx<32, true>::relocate_section(const Relocate_request<32, true>&);
template void Target_tilegx<64, false>::relocate_section(const Relocate_request<64, false>&);
template void Target_tilegx<64, true>::relocate_section(const Relocate_request<64, true>&);

}  // namespace quarry
