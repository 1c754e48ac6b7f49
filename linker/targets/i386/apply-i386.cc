// The i386 relocation application: the target's relocate_section runs the
// generic loop with the step below, one switch on the type. Relocations are
// REL: the addend is the field's own contents, read before the field is
// written. The step works out S (the PLT entry for a symbol reached through
// one), the GOT entry and the TLS facts, writes the field, checks that the
// value fits it, and rewrites the GOT loads and TLS sequences that the scan
// chose to relax.
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/segment.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/i386/reloc-numbers-i386.h"
#include "linker/targets/i386/reloc-types-i386.h"
#include "linker/targets/i386/target-i386.h"
#include "linker/targets/tls-layout.h"

namespace quarry {

namespace {

using namespace elf;
using ia32::got_address;
using ia32::got_descriptor;
using ia32::got_module_pair;
using ia32::got_tp_offset;
using ia32::got_tp_offset_neg;

bool is_tls_type(unsigned int type) {
  switch (type) {
    case R_386_TLS_IE:
    case R_386_TLS_GOTIE:
    case R_386_TLS_LE:
    case R_386_TLS_GD:
    case R_386_TLS_LDM:
    case R_386_TLS_LDO_32:
    case R_386_TLS_IE_32:
    case R_386_TLS_LE_32:
    case R_386_TLS_GOTDESC:
    case R_386_TLS_DESC_CALL:
      return true;
    default:
      return false;
  }
}

// The values a field of each type takes without losing bits: the absolute
// types may hold a signed or an unsigned quantity, the PC-relative ones a
// signed distance; a 32-bit distance wraps around the address space, so
// any difference of two 32-bit addresses reaches its target.
struct Field_range {
  unsigned int width;
  int64_t low;
  int64_t high;
};

Field_range field_range(unsigned int type) {
  switch (type) {
    case R_386_8:
      return {1, -0x80, 0xff};
    case R_386_PC8:
      return {1, -0x80, 0x7f};
    case R_386_16:
      return {2, -0x8000, 0xffff};
    case R_386_PC16:
      return {2, -0x8000, 0x7fff};
    case R_386_PC32:
    case R_386_PLT32:
      return {4, -0xffffffffLL, 0xffffffffLL};
    default:
      return {4, -0x80000000LL, 0xffffffffLL};
  }
}

class Relocate_i386 {
 public:
  using Address = uint32_t;
  using Rel = elf::Rel<32, false>;
  using Info = Relocate_info<32, false>;
  using Target = Target_i386;

  Relocate_i386(unsigned char* view, uint64_t view_size) : view_(view), view_size_(view_size) {}

  bool skip_call() const { return skip_call_; }

  void relocate(const Info* relinfo, Target* target, Output_section*, size_t reloc_index, const unsigned char* reloc,
                unsigned int r_type, const Sized_global_symbol<32>* gsym, const Local_symbol_value<32>* psymval,
                unsigned char* place, Address place_address, uint64_t bytes_to_view_end) {
    Rel rel(reloc);
    const off_t r_offset = static_cast<off_t>(rel.get_r_offset());
    // A relaxed general- or local-dynamic sequence has lost its call; the
    // call's relocation has nothing left to patch.
    if (skip_call_) {
      skip_call_ = false;
      // An indirect call through the GOT names the function with
      // R_386_GOT32 where the assembler does not relax it.
      if ((r_type == R_386_PC32 || r_type == R_386_PLT32 || r_type == R_386_GOT32X || r_type == R_386_GOT32) &&
          gsym != nullptr && std::strcmp(gsym->name(), "___tls_get_addr") == 0)
        return;
      report_error_at_location(relinfo, reloc_index, r_offset, _("missing expected TLS relocation"));
    }

    auto* object = relinfo->relocated_object;
    const unsigned int r_sym = reloc_sym<32>(rel.get_r_info());
    const size_t offset = static_cast<size_t>(place - view_);
    const Reloc_settings& options = reloc_settings();
    const bool shared = options.shared;
    const bool pic = shared || options.pie;
    const bool allocated = (elf::Shdr<32, false>(relinfo->data_header).get_sh_flags() & SHF_ALLOC) != 0;
    const int kinds = ia32::reference_kinds(r_type);

    if (r_type == R_386_NONE || r_type == R_386_GNU_VTINHERIT || r_type == R_386_GNU_VTENTRY) return;
    // The TLS forms that read a GOT entry find none in a section that is not
    // loaded: the scan passes over such sections, and only damaged input
    // puts these relocations there. (Debugging data names thread-local
    // variables by their offsets in the block.)
    const bool tls_got_type = r_type == R_386_TLS_IE || r_type == R_386_TLS_GOTIE || r_type == R_386_TLS_GD ||
                              r_type == R_386_TLS_LDM || r_type == R_386_TLS_IE_32 || r_type == R_386_TLS_GOTDESC ||
                              r_type == R_386_TLS_DESC_CALL;
    if (tls_got_type && !allocated) {
      report_error_at_location(relinfo, reloc_index, r_offset, _("unexpected reloc %u in non-allocated section"),
                               r_type);
      return;
    }
    // The descriptor call marks an instruction and holds no field.
    if (r_type == R_386_TLS_DESC_CALL) {
      relocate_tls(relinfo, target, reloc_index, r_offset, r_type, r_sym, gsym, psymval, 0, offset);
      return;
    }

    // The addend, sign-extended from the field.
    const Field_range range = field_range(r_type);
    if (bytes_to_view_end < range.width) {
      report_error_at_location(relinfo, reloc_index, r_offset, _("reloc has bad offset %zu"),
                               static_cast<size_t>(r_offset));
      return;
    }
    int64_t addend;
    if (range.width == 1)
      addend = static_cast<int8_t>(place[0]);
    else if (range.width == 2)
      addend = static_cast<int16_t>(elf::read_value<false, uint16_t>(place));
    else
      addend = static_cast<int32_t>(elf::read_value<false, uint32_t>(place));

    if (is_tls_type(r_type)) {
      relocate_tls(relinfo, target, reloc_index, r_offset, r_type, r_sym, gsym, psymval, addend, offset);
      return;
    }

    // S: an IFUNC's own address is its resolver, which only the IRELATIVE
    // word behind its PLT entry turns into the function. An absolute
    // pointer that gets an IRELATIVE relocation keeps the resolver: the
    // relocation reads it from the field.
    bool through_plt = false;
    uint64_t plt_value = 0;
    if (gsym != nullptr && gsym->has_plt_offset() &&
        (gsym->type() == STT_GNU_IFUNC || gsym->resolves_through_plt(kinds)) &&
        !(r_type == R_386_32 && ia32::is_ifunc_binding_locally(gsym) && gsym->requires_dynamic_relocation(kinds))) {
      plt_value = target->do_plt_address_for_global(gsym);
      through_plt = true;
    } else if (gsym == nullptr && psymval->is_ifunc_symbol() && object->local_has_plt_offset(r_sym)) {
      plt_value = target->do_plt_address_for_local(object, r_sym);
      through_plt = true;
    }
    // S + A as a wide signed value. A negative addend of a PC-relative
    // field points back from the field's end, not into the symbol's
    // bytes: for merged data the symbol's own byte is placed first.
    auto s_plus_a = [&]() -> int64_t {
      if (through_plt) return static_cast<int64_t>(plt_value) + addend;
      const bool relative = (kinds & ia32::ref_relative) != 0;
      if (relative && addend < 0) return static_cast<int64_t>(psymval->value(object, 0)) + addend;
      // Wide, so that a value past the address space shows as one.
      if (gsym != nullptr || psymval->holds_plain_value())
        return static_cast<int64_t>(psymval->value(object, 0)) + addend;
      return static_cast<int64_t>(psymval->value(object, static_cast<Address>(addend)));
    };
    const int64_t got_plt = target->has_got() ? static_cast<int64_t>(target->got_plt_section()->address()) : 0;
    const int64_t p = place_address;

    switch (r_type) {
      case R_386_32:
      case R_386_16:
      case R_386_8: {
        // Where the scan left a dynamic relocation against the symbol, the
        // field keeps the addend for it.
        if (allocated) {
          if (gsym != nullptr) {
            const bool binds_here = !gsym->is_undefined() && !gsym->is_from_dynobj() && !gsym->is_preemptible();
            if (gsym->requires_dynamic_relocation(kinds) && !binds_here && !through_plt) return;
          } else if (r_type != R_386_32 && pic) {
            return;
          }
        }
        write_checked(relinfo, reloc_index, r_offset, place, range, s_plus_a(), gsym, r_sym);
        return;
      }

      case R_386_PC32:
      case R_386_PC16:
      case R_386_PC8:
      case R_386_PLT32:
        if (allocated && gsym != nullptr && !through_plt && r_type != R_386_PLT32 &&
            gsym->requires_dynamic_relocation(kinds))
          return;
        write_checked(relinfo, reloc_index, r_offset, place, range, s_plus_a() - p, gsym, r_sym);
        return;

      case R_386_GOTOFF:
        write_field(place, range, s_plus_a() - got_plt);
        return;

      case R_386_GOTPC:
        write_field(place, range, got_plt + addend - p);
        return;

      case R_386_GOT32:
      case R_386_GOT32X:
        relocate_got_load(relinfo, target, reloc_index, r_offset, r_type, r_sym, gsym, psymval, place, offset, addend,
                          got_plt, pic, allocated, s_plus_a);
        return;

      default:
        report_unapplied_reloc(relinfo, reloc_index, r_offset, r_type, ia32::is_dynamic_only(r_type));
        return;
    }
  }

 private:
  static void write_field(unsigned char* place, const Field_range& range, int64_t value) {
    for (unsigned int i = 0; i < range.width; ++i)
      place[i] = static_cast<unsigned char>(static_cast<uint64_t>(value) >> (8 * i));
  }

  // The value is written truncated whatever the check says, and the
  // overflow named after the symbol.
  void write_checked(const Info* relinfo, size_t reloc_index, off_t r_offset, unsigned char* place,
                     const Field_range& range, int64_t value, const Sized_global_symbol<32>* gsym, unsigned int r_sym) {
    write_field(place, range, value);
    // A byte or half holds a 32-bit quantity cut short: -1 is the address
    // 0xffffffff as much as the number.
    const int64_t checked = range.width < 4 ? static_cast<int32_t>(value) : value;
    if (checked >= range.low && checked <= range.high) return;
    auto* object = relinfo->relocated_object;
    if (gsym == nullptr)
      report_error_at_location(relinfo, reloc_index, r_offset,
                               _("relocation overflow: reference to local symbol %u in %s"), r_sym,
                               object->name().c_str());
    else if (gsym->source() == source_object && !gsym->is_from_dynobj() && gsym->is_defined() &&
             gsym->object() != nullptr)
      report_error_at_location(relinfo, reloc_index, r_offset,
                               _("relocation overflow: reference to '%s' defined in %s"),
                               name_for_messages(gsym).c_str(), gsym->object()->name().c_str());
    else
      report_error_at_location(relinfo, reloc_index, r_offset, _("relocation overflow: reference to '%s'"),
                               name_for_messages(gsym).c_str());
  }

  template <class Value>
  void relocate_got_load(const Info* relinfo, Target* target, size_t reloc_index, off_t r_offset, unsigned int r_type,
                         unsigned int r_sym, const Sized_global_symbol<32>* gsym, const Local_symbol_value<32>* psymval,
                         unsigned char* place, size_t offset, int64_t addend, int64_t got_plt, bool pic, bool allocated,
                         Value s_plus_a) {
    // The scan reserves GOT entries only for loaded sections; such a
    // relocation elsewhere comes from damaged input.
    if (!allocated || !target->has_got()) {
      report_error_at_location(relinfo, reloc_index, r_offset, _("unexpected reloc %u in non-allocated section"),
                               r_type);
      return;
    }
    const Field_range range{4, 0, 0};
    // movl x@GOT,%reg without a base register addresses the GOT entry
    // absolutely, which position-independent output cannot.
    const bool no_base = offset >= 1 && (place[-1] & 0xc7) == 0x05;
    if (no_base && pic) {
      if (gsym != nullptr)
        report_error_at_location(relinfo, reloc_index, r_offset,
                                 _("unexpected reloc %u against global symbol %s without base register in object "
                                   "file when generating a position-independent output file"),
                                 r_type, name_for_messages(gsym).c_str());
      else
        report_error_at_location(relinfo, reloc_index, r_offset,
                                 _("unexpected reloc %u against local symbol without base register in object file "
                                   "when generating a position-independent output file"),
                                 r_type);
    }
    const Reloc_settings& options = reloc_settings();
    const bool lea_ok =
        gsym != nullptr ? ia32::global_may_load_as_lea(gsym, options.shared, options.Bsymbolic) && !gsym->is_common()
                        : !psymval->is_ifunc_symbol();
    // The scan looked at the opcode only from offset 2 of the input
    // section on; the view may start before the section.
    if (r_offset >= 2 && offset >= 2 && lea_ok && place[-2] == 0x8b) {
      // movl becomes leal: the symbol's address, GOT-relative (or
      // absolute without a base register).
      place[-2] = 0x8d;
      write_field(place, range, s_plus_a() - (no_base ? 0 : got_plt));
      return;
    }
    const auto* got = target->got_table();
    uint64_t entry;
    if (gsym != nullptr) {
      internal_assert(gsym->has_got_offset(got_address));
      entry = got->address() + gsym->got_offset(got_address);
    } else if (object_has_local_entry(relinfo, r_sym, got_address)) {
      entry = got->address() + relinfo->relocated_object->local_got_offset(r_sym, got_address, 0);
    } else {
      report_discarded_local(relinfo, reloc_index, r_offset, r_sym);
      return;
    }
    write_field(place, range, static_cast<int64_t>(entry) + addend - (no_base ? 0 : got_plt));
  }

  static bool object_has_local_entry(const Info* relinfo, unsigned int r_sym, unsigned int kind) {
    return relinfo->relocated_object->do_local_got_offset_exists(r_sym, kind, 0);
  }

  // The scan makes no GOT entry for a symbol of a discarded section; any
  // other missing entry is the scan's fault.
  static void report_discarded_local(const Info* relinfo, size_t reloc_index, off_t r_offset, unsigned int r_sym) {
    unsigned int dropped;
    if (relinfo->relocated_object->local_in_discarded_section(r_sym, &dropped)) {
      report_error_at_location(relinfo, reloc_index, r_offset,
                               _("GOT relocation against local symbol %u of discarded section %u"), r_sym, dropped);
      return;
    }
    internal_unreachable();
  }

  // The address of the symbol's GOT entry of KIND in .got (the descriptor
  // GOT for descriptors), which the scan made.
  bool got_entry(const Info* relinfo, size_t reloc_index, off_t r_offset, Target* target, unsigned int r_sym,
                 const Sized_global_symbol<32>* gsym, unsigned int kind, int64_t* entry) {
    const auto* got = kind == got_descriptor ? target->got_tlsdesc_section() : target->got_table();
    internal_assert(got != nullptr);
    if (gsym != nullptr) {
      internal_assert(gsym->has_got_offset(kind));
      *entry = static_cast<int64_t>(got->address() + gsym->got_offset(kind));
      return true;
    }
    if (!object_has_local_entry(relinfo, r_sym, kind)) {
      report_discarded_local(relinfo, reloc_index, r_offset, r_sym);
      return false;
    }
    *entry = static_cast<int64_t>(got->address() + relinfo->relocated_object->local_got_offset(r_sym, kind, 0));
    return true;
  }

  bool report_tls(const Info* relinfo, size_t reloc_index, off_t r_offset, const ia32::Tls_rewrite_result& result) {
    if (!result.in_range)
      report_error_at_location(relinfo, reloc_index, r_offset, _("TLS relocation out of range"));
    else if (!result.matched)
      report_error_at_location(relinfo, reloc_index, r_offset, _("TLS relocation against invalid instruction"));
    return result.in_range && result.matched;
  }

  void put_field(size_t offset, int64_t value) {
    elf::write_value<false>(view_ + offset, static_cast<uint32_t>(value));
  }

  void relocate_tls(const Info* relinfo, Target* target, size_t reloc_index, off_t r_offset, unsigned int r_type,
                    unsigned int r_sym, const Sized_global_symbol<32>* gsym, const Local_symbol_value<32>* psymval,
                    int64_t addend, size_t offset) {
    const Reloc_settings& options = reloc_settings();
    auto* object = relinfo->relocated_object;
    const bool is_final = gsym != nullptr ? gsym->value_fixed_at_link_time() : true;
    const Tls_relaxation_kind kind = target->optimize_tls_reloc(is_final, r_type);
    const bool executable = (elf::Shdr<32, false>(relinfo->data_header).get_sh_flags() & SHF_EXECINSTR) != 0;

    Program_segment* tls = relinfo->output_layout->tls_segment();
    const int64_t block_size = static_cast<int64_t>(static_tls_block_size(tls));
    const int64_t v =
        gsym != nullptr ? static_cast<int64_t>(gsym->value()) : static_cast<int64_t>(psymval->value(object, 0));
    // Every rewrite to local exec counts from the thread pointer, so it
    // needs the TLS segment. An undefined symbol has its own error; a
    // damaged object, or a PHDRS clause without PT_TLS, leaves a link with
    // no TLS segment.
    auto have_tls_segment = [&]() {
      if (tls != nullptr) return true;
      if (gsym == nullptr || !gsym->is_undefined())
        report_error_at_location(relinfo, reloc_index, r_offset,
                                 _("TLS relocation %u against a symbol that is not "
                                   "thread-local, in a link without TLS data"),
                                 r_type);
      return false;
    };
    const int64_t got_plt = target->has_got() ? static_cast<int64_t>(target->got_plt_section()->address()) : 0;
    int64_t entry;

    switch (r_type) {
      case R_386_TLS_GD:
        if (kind == tls_to_local_exec) {
          if (!have_tls_segment()) return;
          skip_call_ =
              report_tls(relinfo, reloc_index, r_offset,
                         ia32::rewrite_gd(view_, view_size_, offset, false, static_cast<uint32_t>(block_size - v)));
        } else if (kind == tls_to_initial_exec) {
          if (!got_entry(relinfo, reloc_index, r_offset, target, r_sym, gsym, got_tp_offset, &entry)) return;
          skip_call_ =
              report_tls(relinfo, reloc_index, r_offset,
                         ia32::rewrite_gd(view_, view_size_, offset, true, static_cast<uint32_t>(entry - got_plt)));
        } else if (got_entry(relinfo, reloc_index, r_offset, target, r_sym, gsym, got_module_pair, &entry)) {
          put_field(offset, addend + entry - got_plt);
        }
        return;

      case R_386_TLS_LDM:
        if (kind == tls_to_local_exec) {
          if (!have_tls_segment()) return;
          skip_call_ = report_tls(relinfo, reloc_index, r_offset, ia32::rewrite_ld_to_le(view_, view_size_, offset));
        } else if (!target->has_got_mod_index_entry()) {
          // The scan made no pair for a reference to a discarded section,
          // already warned about; the field stays as it is.
          return;
        } else {
          const int64_t pair = static_cast<int64_t>(target->got_table()->address() +
                                                    target->got_mod_index_entry(nullptr, nullptr, nullptr));
          put_field(offset, addend + pair - got_plt);
        }
        return;

      case R_386_TLS_LDO_32:
        if (kind == tls_to_local_exec && executable) {
          if (!have_tls_segment()) return;
          put_field(offset, addend + v - block_size);
        } else {
          // Data such as debugging information keeps the offset in the
          // module's block.
          put_field(offset, addend + v);
        }
        return;

      case R_386_TLS_IE:
        if (kind == tls_to_local_exec) {
          if (!have_tls_segment()) return;
          report_tls(relinfo, reloc_index, r_offset,
                     ia32::rewrite_ie_to_le(view_, view_size_, offset, static_cast<uint32_t>(addend + v - block_size)));
        } else if (got_entry(relinfo, reloc_index, r_offset, target, r_sym, gsym, got_tp_offset, &entry)) {
          put_field(offset, addend + entry);
        }
        return;

      case R_386_TLS_GOTIE:
      case R_386_TLS_IE_32: {
        const bool negated = r_type == R_386_TLS_IE_32;
        if (kind == tls_to_local_exec) {
          if (!have_tls_segment()) return;
          const int64_t value = negated ? block_size - v : v - block_size;
          report_tls(relinfo, reloc_index, r_offset,
                     ia32::rewrite_gotie_to_le(view_, view_size_, offset, static_cast<uint32_t>(addend + value)));
        } else if (got_entry(relinfo, reloc_index, r_offset, target, r_sym, gsym,
                             negated ? got_tp_offset_neg : got_tp_offset, &entry)) {
          put_field(offset, addend + entry - got_plt);
        }
        return;
      }

      case R_386_TLS_LE:
      case R_386_TLS_LE_32:
        // A shared object's thread-pointer offsets are the dynamic
        // linker's, through the relocation the scan made.
        if (options.shared) return;
        if (!have_tls_segment()) return;
        put_field(offset, addend + (r_type == R_386_TLS_LE ? v - block_size : block_size - v));
        return;

      case R_386_TLS_GOTDESC:
        if (kind == tls_to_local_exec) {
          if (!have_tls_segment()) return;
          report_tls(
              relinfo, reloc_index, r_offset,
              ia32::rewrite_desc_lea(view_, view_size_, offset, false, static_cast<uint32_t>(addend + v - block_size)));
        } else if (kind == tls_to_initial_exec) {
          if (got_entry(relinfo, reloc_index, r_offset, target, r_sym, gsym, got_tp_offset, &entry))
            report_tls(relinfo, reloc_index, r_offset,
                       ia32::rewrite_desc_lea(view_, view_size_, offset, true,
                                              static_cast<uint32_t>(addend + entry - got_plt)));
        } else if (got_entry(relinfo, reloc_index, r_offset, target, r_sym, gsym, got_descriptor, &entry)) {
          // The descriptor pairs follow the jump-slot and IRELATIVE words
          // in .got.plt.
          put_field(offset, addend + entry - got_plt);
        }
        return;

      case R_386_TLS_DESC_CALL:
        if (kind != tls_no_relaxation)
          report_tls(relinfo, reloc_index, r_offset, ia32::rewrite_desc_call(view_, view_size_, offset));
        return;

      default:
        internal_unreachable();
    }
  }

  unsigned char* view_;
  uint64_t view_size_;
  bool skip_call_ = false;
};

}  // namespace

void Target_i386::relocate_section(const Relocate_request<32, false>& request) {
  // One step object per section: a relaxed TLS sequence carries the
  // removed call over to the next relocation.
  Relocate_i386 relocate(request.view, request.view_size);
  if (relocate_section_of_type<32, false, elf::SHT_REL>(request, this, &relocate) && relocate.skip_call())
    report_error(_("%s: missing expected TLS relocation"), request.relinfo->relocated_object->name().c_str());
}

}  // namespace quarry
