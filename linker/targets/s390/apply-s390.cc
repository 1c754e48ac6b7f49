// The s390 relocation application: the target's relocate_section runs the
// generic loop with the step below, one switch on the type. It works out S
// (the PLT entry for a symbol reached through one), the GOT offsets and the
// TLS values, writes the field with the checks of its type, and rewrites the
// TLS sequences the scan chose to optimise. Fields are big-endian; the
// arithmetic is that of the ELF class.
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/segment.h"
#include "linker/relocs/replay-reloc.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/s390/reloc-numbers-s390.h"
#include "linker/targets/s390/reloc-types-s390.h"
#include "linker/targets/s390/reloc-values-s390.h"
#include "linker/targets/s390/target-s390.h"
#include "linker/targets/s390/tls-s390.h"

namespace quarry {

namespace {

using namespace elf;
using s390::Field;
using s390::Field_result;
using s390::got_module_and_offset;
using s390::got_plain;
using s390::got_tp_offset;
using s390::Tls_rewrite;

// The field of each type, by the processor supplement; GOTENT-style types
// are halfword counts relative to the GOT base's distance.
Field field_of(unsigned int r_type) {
  switch (r_type) {
    case R_390_8:
      return Field::byte8;
    case R_390_12:
    case R_390_GOT12:
    case R_390_GOTPLT12:
    case R_390_TLS_GOTIE12:
      return Field::low12;
    case R_390_16:
    case R_390_GOT16:
    case R_390_GOTOFF16:
    case R_390_GOTPLT16:
    case R_390_PLTOFF16:
      return Field::half16;
    case R_390_20:
    case R_390_GOT20:
    case R_390_GOTPLT20:
    case R_390_TLS_GOTIE20:
      return Field::disp20;
    case R_390_32:
      return Field::data32;
    case R_390_GOT32:
    case R_390_GOTOFF32:
    case R_390_GOTPLT32:
    case R_390_PLTOFF32:
    case R_390_TLS_GD32:
    case R_390_TLS_GOTIE32:
    case R_390_TLS_LDM32:
    case R_390_TLS_IE32:
    case R_390_TLS_LE32:
    case R_390_TLS_LDO32:
      return Field::word32;
    case R_390_64:
    case R_390_GOT64:
    case R_390_GOTOFF64:
    case R_390_GOTPLT64:
    case R_390_PLTOFF64:
    case R_390_TLS_GD64:
    case R_390_TLS_GOTIE64:
    case R_390_TLS_LDM64:
    case R_390_TLS_IE64:
    case R_390_TLS_LE64:
    case R_390_TLS_LDO64:
      return Field::dword64;
    case R_390_PC16:
      return Field::pc16;
    case R_390_PC32:
    case R_390_PLT32:
    case R_390_GOTPC:
      return Field::pc32;
    case R_390_PC64:
    case R_390_PLT64:
      return Field::pc64;
    case R_390_PC12DBL:
    case R_390_PLT12DBL:
      return Field::dbl12;
    case R_390_PC16DBL:
    case R_390_PLT16DBL:
      return Field::dbl16;
    case R_390_PC24DBL:
    case R_390_PLT24DBL:
      return Field::dbl24;
    case R_390_PC32DBL:
    case R_390_PLT32DBL:
    case R_390_GOTPCDBL:
    case R_390_GOTENT:
    case R_390_GOTPLTENT:
    case R_390_TLS_IEENT:
      return Field::dbl32;
    default:
      return Field::none;
  }
}

bool is_gotent_form(unsigned int r_type) {
  return r_type == R_390_GOTENT || r_type == R_390_GOTPLTENT || r_type == R_390_TLS_IEENT;
}

bool is_got_type(unsigned int r_type) { return s390::group_of(r_type) == s390::Group::got_entry; }

template <int size>
class Relocate_s390 {
 public:
  using Address = typename elf::Elf_types<size>::Addr;
  using Rela = elf::Rela<size, true>;
  using Info = Relocate_info<size, true>;
  using Target = Target_s390<size>;

  void relocate(const Info* relinfo, Target* target, Output_section*, size_t reloc_index, const unsigned char* reloc,
                unsigned int r_type, const Sized_global_symbol<size>* gsym, const Local_symbol_value<size>* psymval,
                unsigned char* place, Address place_address, uint64_t room) {
    if (place == nullptr) return;
    Rela rela(reloc);
    const off_t r_offset = static_cast<off_t>(rela.get_r_offset());
    auto* object = relinfo->relocated_object;
    const unsigned int r_sym = reloc_sym<size>(rela.get_r_info());
    const Address addend = static_cast<Address>(rela.get_r_addend());

    // S: a symbol reached through its PLT entry has the entry's address;
    // an IFUNC's own address is its resolver.
    bool through_plt = false;
    Address plt_value = 0;
    if (gsym != nullptr && gsym->has_plt_offset() &&
        (gsym->type() == STT_GNU_IFUNC || gsym->resolves_through_plt(s390::reference_kinds(r_type)))) {
      plt_value = static_cast<Address>(target->do_plt_address_for_global(gsym));
      through_plt = true;
    } else if (gsym == nullptr && psymval->is_ifunc_symbol() && object->local_has_plt_offset(r_sym)) {
      plt_value = static_cast<Address>(target->do_plt_address_for_local(object, r_sym));
      through_plt = true;
    }
    auto s_plus_a = [&]() -> Address {
      if (through_plt) return static_cast<Address>(plt_value + addend);
      return static_cast<Address>(psymval->value(object, addend));
    };

    // The GOT forms read the entries the scan made; the scan passes over
    // sections that are not loaded, where such relocations come only from
    // damaged input.
    const bool tls_got_form = r_type == R_390_TLS_GD32 || r_type == R_390_TLS_GD64 || r_type == R_390_TLS_LDM32 ||
                              r_type == R_390_TLS_LDM64 || r_type == R_390_TLS_GOTIE12 || r_type == R_390_TLS_GOTIE20 ||
                              r_type == R_390_TLS_GOTIE32 || r_type == R_390_TLS_GOTIE64 || r_type == R_390_TLS_IE32 ||
                              r_type == R_390_TLS_IE64 || r_type == R_390_TLS_IEENT;
    const bool uses_got_base = is_got_type(r_type) || s390::group_of(r_type) == s390::Group::got_base;
    if (((is_got_type(r_type) || tls_got_form) && !section_is_allocated(relinfo)) ||
        (uses_got_base && !target->has_got())) {
      report_error_at_location(relinfo, reloc_index, r_offset, _("unexpected reloc %u in non-allocated section"),
                               r_type);
      return;
    }

    if (s390::is_tls_type(r_type)) {
      relocate_tls(relinfo, target, reloc_index, r_offset, r_type, r_sym, gsym, s_plus_a(), addend, place,
                   place_address, room);
      return;
    }

    Address value;
    switch (r_type) {
      case R_390_NONE:
      case R_390_GNU_VTINHERIT:
      case R_390_GNU_VTENTRY:
        return;

      case R_390_8:
      case R_390_12:
      case R_390_16:
      case R_390_32:
      case R_390_PC32:
      case R_390_PC16:
      case R_390_PC16DBL:
      case R_390_PC32DBL:
      case R_390_64:
      case R_390_PC64:
      case R_390_20:
      case R_390_PC12DBL:
      case R_390_PC24DBL:
        value = s_plus_a();
        break;

      case R_390_PLT32:
      case R_390_PLT16DBL:
      case R_390_PLT32DBL:
      case R_390_PLT64:
      case R_390_PLT12DBL:
      case R_390_PLT24DBL:
        // A call the scan gave no PLT entry reaches its definition here;
        // one to a symbol nothing defines was reported as undefined.
        if (gsym != nullptr && !through_plt && !gsym->value_fixed_at_link_time() && section_is_allocated(relinfo))
          internal_assert(gsym->is_undefined() || (!gsym->is_from_dynobj() && !gsym->is_preemptible()));
        value = s_plus_a();
        break;

      case R_390_GOT12:
      case R_390_GOT32:
      case R_390_GOT16:
      case R_390_GOT64:
      case R_390_GOTENT:
      case R_390_GOTPLT12:
      case R_390_GOTPLT16:
      case R_390_GOTPLT32:
      case R_390_GOTPLT64:
      case R_390_GOTPLTENT:
      case R_390_GOT20:
      case R_390_GOTPLT20:
        // The GOTPLT forms name the symbol's own GOT entry, not its PLT
        // slot.
        {
          uint64_t entry;
          if (!got_offset(relinfo, reloc_index, r_offset, r_type, r_sym, gsym, got_plain, &entry)) return;
          value = static_cast<Address>(entry + target->got_main_offset() + addend);
          break;
        }

      case R_390_GOTOFF32:
      case R_390_GOTOFF16:
      case R_390_GOTOFF64:
        value = static_cast<Address>(s_plus_a() - target->got_address());
        break;

      case R_390_PLTOFF16:
      case R_390_PLTOFF32:
      case R_390_PLTOFF64:
        if (gsym != nullptr && section_is_allocated(relinfo))
          internal_assert(gsym->has_plt_offset() || gsym->value_fixed_at_link_time());
        value = static_cast<Address>(s_plus_a() - target->got_address());
        break;

      case R_390_GOTPC:
      case R_390_GOTPCDBL:
        // The GOT base, whatever symbol the relocation names.
        value = static_cast<Address>(target->got_address() + addend);
        break;

      case R_390_COPY:
      case R_390_GLOB_DAT:
      case R_390_JMP_SLOT:
      case R_390_RELATIVE:
      case R_390_TLS_DTPMOD:
      case R_390_TLS_DTPOFF:
      case R_390_TLS_TPOFF:
      case R_390_IRELATIVE:
        report_error_at_location(relinfo, reloc_index, r_offset, _("unexpected reloc %u in object file"), r_type);
        return;

      default:
        report_error_at_location(relinfo, reloc_index, r_offset, _("unsupported reloc %u"), r_type);
        return;
    }
    if (is_gotent_form(r_type)) value = static_cast<Address>(value + target->got_address());
    write(relinfo, reloc_index, r_offset, r_type, place, room, value, place_address);
  }

 private:
  static bool section_is_allocated(const Info* relinfo) {
    return (elf::Shdr<size, true>(relinfo->data_header).get_sh_flags() & SHF_ALLOC) != 0;
  }

  // The offset in the GOT entries part of the symbol's entry of KIND, which
  // the scan made. It made none for a symbol whose section is dropped or
  // whose relocation it reported; that relocation has nothing to write.
  bool got_offset(const Info* relinfo, size_t reloc_index, off_t r_offset, unsigned int r_type, unsigned int r_sym,
                  const Sized_global_symbol<size>* gsym, unsigned int kind, uint64_t* offset) {
    auto* object = relinfo->relocated_object;
    if (gsym != nullptr ? gsym->has_got_offset(kind) : object->do_local_got_offset_exists(r_sym, kind, 0)) {
      *offset = gsym != nullptr ? gsym->got_offset(kind) : object->local_got_offset(r_sym, kind, 0);
      return true;
    }
    if (link_params->errors()->error_count() == 0)
      report_error_at_location(relinfo, reloc_index, r_offset, _("relocation %u has no GOT entry for its symbol"),
                               r_type);
    return false;
  }

  void write(const Info* relinfo, size_t reloc_index, off_t r_offset, unsigned int r_type, unsigned char* place,
             uint64_t room, Address value, Address place_address) {
    switch (s390::write_field<size>(field_of(r_type), place, room, value, place_address)) {
      case Field_result::written:
        return;
      case Field_result::misaligned:
        report_warning(_("R_390_PC32DBL target misaligned at %llx"), static_cast<unsigned long long>(place_address));
        return;
      case Field_result::overflow:
        report_error_at_location(relinfo, reloc_index, r_offset, _("relocation overflow"));
        return;
      case Field_result::bad_offset:
        report_error_at_location(relinfo, reloc_index, r_offset, _("reloc has bad offset %zu"),
                                 static_cast<size_t>(r_offset));
        return;
    }
  }

  void report_rewrite(const Info* relinfo, size_t reloc_index, off_t r_offset, Tls_rewrite result,
                      const char* unsupported) {
    if (result == Tls_rewrite::out_of_range)
      report_error_at_location(relinfo, reloc_index, r_offset, _("TLS relocation out of range"));
    else if (result == Tls_rewrite::unsupported)
      report_error_at_location(relinfo, reloc_index, r_offset, "%s", unsupported);
  }

  void relocate_tls(const Info* relinfo, Target* target, size_t reloc_index, off_t r_offset, unsigned int r_type,
                    unsigned int r_sym, const Sized_global_symbol<size>* gsym, Address v, Address addend,
                    unsigned char* place, Address place_address, uint64_t room) {
    const Reloc_settings& options = reloc_settings();
    const bool is_final = gsym != nullptr ? gsym->value_fixed_at_link_time() : !options.shared;
    const Tls_relaxation_kind kind = target->optimize_tls_reloc(is_final, r_type);
    // An access to a symbol nothing defines, in an executable, has 0 from
    // the thread pointer: the undefined symbol is reported by the loop.
    const bool undefined_in_executable =
        gsym != nullptr && gsym->is_undefined() && !options.shared && !options.relocatable;
    const Program_segment* tls = relinfo->output_layout->tls_segment();
    auto have_tls_segment = [&]() {
      if (tls != nullptr) return true;
      if (gsym == nullptr || !gsym->is_undefined())
        report_error_at_location(relinfo, reloc_index, r_offset,
                                 _("TLS relocation %u against a symbol that is not "
                                   "thread-local, in a link without TLS data"),
                                 r_type);
      return false;
    };
    // Thread-pointer offsets count back from the block's end.
    auto from_tp = [&](Address value) {
      return static_cast<Address>(value + static_cast<Address>(target->tls_offset()));
    };
    const uint64_t got_main = target->has_got() ? target->got_main_offset() : 0;

    Address value = 0;
    uint64_t entry;
    switch (r_type) {
      case R_390_TLS_LOAD:
        if (undefined_in_executable || kind == tls_to_local_exec) {
          if (!undefined_in_executable && !have_tls_segment()) return;
          report_rewrite(relinfo, reloc_index, r_offset, s390::tls_ie_to_le(place, room),
                         _("unsupported op for IE to LE"));
        } else if (kind != tls_no_relaxation) {
          report_error_at_location(relinfo, reloc_index, r_offset, _("unsupported reloc type %u"), r_type);
        }
        return;

      case R_390_TLS_GDCALL:
        if (kind == tls_to_local_exec) {
          if (!have_tls_segment()) return;
          report_rewrite(relinfo, reloc_index, r_offset, s390::tls_gd_to_le(place, room),
                         _("unsupported op for GD to LE"));
        } else if (kind == tls_to_initial_exec) {
          report_rewrite(relinfo, reloc_index, r_offset, s390::tls_gd_to_ie(place, room, size == 64),
                         _("unsupported op for GD to IE"));
        } else if (kind != tls_no_relaxation) {
          report_error_at_location(relinfo, reloc_index, r_offset, _("unsupported reloc %u"), r_type);
        }
        return;

      case R_390_TLS_LDCALL:
        if (kind == tls_to_local_exec) {
          if (!have_tls_segment()) return;
          report_rewrite(relinfo, reloc_index, r_offset, s390::tls_ld_to_le(place, room),
                         _("unsupported op for LD to LE"));
        } else if (kind != tls_no_relaxation) {
          report_error_at_location(relinfo, reloc_index, r_offset, _("unsupported reloc %u"), r_type);
        }
        return;

      case R_390_TLS_GD32:
      case R_390_TLS_GD64:
        if (kind == tls_to_local_exec) {
          if (have_tls_segment()) value = from_tp(v);
        } else if (kind == tls_to_initial_exec) {
          if (!got_offset(relinfo, reloc_index, r_offset, r_type, r_sym, gsym, got_tp_offset, &entry)) return;
          value = static_cast<Address>(entry + got_main + addend);
        } else {
          if (!got_offset(relinfo, reloc_index, r_offset, r_type, r_sym, gsym, got_module_and_offset, &entry)) return;
          value = static_cast<Address>(entry + got_main + addend);
        }
        break;

      case R_390_TLS_LDM32:
      case R_390_TLS_LDM64:
        if (kind == tls_to_local_exec) {
          // The module's own block: the offset from the thread pointer is
          // all the access adds.
          (void)have_tls_segment();
        } else if (kind == tls_no_relaxation) {
          internal_assert(target->has_got_mod_index_entry());
          value = static_cast<Address>(target->got_mod_index_entry(nullptr, nullptr, nullptr) + got_main + addend);
        } else {
          report_error_at_location(relinfo, reloc_index, r_offset, _("unsupported reloc %u"), r_type);
        }
        break;

      case R_390_TLS_GOTIE12:
      case R_390_TLS_GOTIE32:
      case R_390_TLS_GOTIE64:
      case R_390_TLS_IE32:
      case R_390_TLS_IE64:
      case R_390_TLS_IEENT:
      case R_390_TLS_GOTIE20:
        if (undefined_in_executable && (r_type == R_390_TLS_GOTIE32 || r_type == R_390_TLS_GOTIE64 ||
                                        r_type == R_390_TLS_IE32 || r_type == R_390_TLS_IE64)) {
          // No GOT entry: the offset itself, as the load became a move.
          value = v;
        } else if (kind == tls_to_local_exec) {
          if (have_tls_segment()) value = from_tp(v);
        } else if (kind == tls_no_relaxation) {
          if (!got_offset(relinfo, reloc_index, r_offset, r_type, r_sym, gsym, got_tp_offset, &entry)) return;
          value = static_cast<Address>(entry + got_main + addend);
          // The literal of the non-PIC form holds the entry's address.
          if (r_type == R_390_TLS_IE32 || r_type == R_390_TLS_IE64)
            value = static_cast<Address>(value + target->got_address());
        } else {
          report_error_at_location(relinfo, reloc_index, r_offset, _("unsupported reloc type %u"), r_type);
        }
        break;

      case R_390_TLS_LE32:
      case R_390_TLS_LE64:
        if (have_tls_segment()) value = from_tp(v);
        break;

      case R_390_TLS_LDO32:
      case R_390_TLS_LDO64:
        // Debugging data names the offset within the module's block.
        value = v;
        if (kind == tls_to_local_exec && section_is_allocated(relinfo)) {
          value = 0;
          if (have_tls_segment()) value = from_tp(v);
        }
        break;

      default:
        internal_unreachable();
    }
    if (r_type == R_390_TLS_IEENT && target->has_got()) value = static_cast<Address>(value + target->got_address());
    write(relinfo, reloc_index, r_offset, r_type, place, room, value, place_address);
  }
};

}  // namespace

template <int size>
void Target_s390<size>::relocate_section(const Relocate_request<size, true>& request) {
  Relocate_s390<size> relocate;
  relocate_section_of_type<size, true, elf::SHT_RELA>(request, this, &relocate);
}

// One recorded relocation of an unchanged input, applied again in place by
// an incremental update with the symbol's current value: the same step as
// a section's relocations, over a one-record RELA without a symbol index.
template <int size>
void Target_s390<size>::apply_relocation(const Relocate_info<size, true>* relinfo, uint64_t r_offset,
                                         unsigned int r_type, int64_t r_addend, Global_symbol* symbol,
                                         unsigned char* view, Address view_address, uint64_t view_size) {
  // The replay names only symbols the output's symbol table holds.
  internal_assert(symbol != nullptr && symbol->has_symtab_index() && symbol->symtab_index() != -1U &&
                  r_offset < view_size);
  // A reference through the GOT needs the entry the previous output had,
  // which the update took over only if a regular input of this link still
  // references the symbol.
  if (is_got_type(r_type) && !symbol->has_got_offset(s390::got_plain))
    report_fatal_fallback(_("%s: no GOT entry for a recorded relocation; relink with "
                            "--incremental-full"),
                          symbol->name());
  Relocate_s390<size> relocate;
  replay_recorded_relocation(relinfo, this, &relocate, 0, r_offset, r_type, r_addend, symbol,
                             replayed_symbol_value<size>(symbol), view, view_address, view_size);
}

#define QUARRY_INSTANTIATE_REPLAY(size)                                                                                \
  template void Target_s390<size>::apply_relocation(const Relocate_info<size, true>*, uint64_t, unsigned int, int64_t, \
                                                    Global_symbol*, unsigned char*, Address, uint64_t);

QUARRY_INSTANTIATE_REPLAY(32)
QUARRY_INSTANTIATE_REPLAY(64)
template void Target_s390<32>::relocate_section(const Relocate_request<32, true>&);
template void Target_s390<64>::relocate_section(const Relocate_request<64, true>&);

}  // namespace quarry
