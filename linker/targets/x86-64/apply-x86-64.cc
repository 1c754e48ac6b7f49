// The x86-64 relocation application: the target's relocate_section runs the
// generic loop with the step below, one switch on the type. It works out S
// (the PLT entry for a symbol reached through one), the GOT entry and the TLS
// facts, writes the field, checks the field's range, and rewrites the GOT
// loads and TLS sequences that the scan chose to relax. Fields are
// little-endian; x32 addresses are 32 bits but the arithmetic of a
// PC-relative field is done wide, as the processor does it in 64-bit mode.
#include <cstring>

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
#include "linker/targets/x86-64/reloc-numbers-x86-64.h"
#include "linker/targets/x86-64/reloc-types-x86-64.h"
#include "linker/targets/x86-64/target-x86-64.h"
#include "linker/targets/tls-layout.h"

namespace quarry {

namespace {

using namespace elf;
using x86_64::got_descriptor;
using x86_64::got_module_and_offset;
using x86_64::got_plain;
using x86_64::got_tp_offset;

enum class Check { none, signed32, unsigned32 };

bool is_tls_type(unsigned int type) {
  switch (type) {
    case R_X86_64_TLSGD:
    case R_X86_64_TLSLD:
    case R_X86_64_DTPOFF32:
    case R_X86_64_DTPOFF64:
    case R_X86_64_GOTTPOFF:
    case R_X86_64_TPOFF32:
    case R_X86_64_GOTPC32_TLSDESC:
    case R_X86_64_TLSDESC_CALL:
      return true;
    default:
      return false;
  }
}

bool is_got_type(unsigned int type) {
  switch (type) {
    case R_X86_64_GOT32:
    case R_X86_64_GOT64:
    case R_X86_64_GOTPLT64:
    case R_X86_64_GOTPCREL:
    case R_X86_64_GOTPCRELX:
    case R_X86_64_REX_GOTPCRELX:
    case R_X86_64_GOTPCREL64:
      return true;
    default:
      return false;
  }
}

// The second relocation of a general- or local-dynamic access: its call.
bool is_tls_call(unsigned int type, const char* name) {
  return (type == R_X86_64_PC32 || type == R_X86_64_PLT32 || type == R_X86_64_GOTPCREL || type == R_X86_64_PC32_BND ||
          type == R_X86_64_PLT32_BND || type == R_X86_64_GOTPCRELX) &&
         name != nullptr && std::strcmp(name, "__tls_get_addr") == 0;
}

template <int size>
class Relocate_x86_64 {
 public:
  using Address = typename elf::Elf_types<size>::Addr;
  using Rela = elf::Rela<size, false>;
  using Info = Relocate_info<size, false>;
  using Target = Target_x86_64<size>;

  Relocate_x86_64(unsigned char* view, uint64_t view_size) : view_(view), view_size_(view_size) {}

  bool skip_call() const { return skip_call_; }

  void relocate(const Info* relinfo, Target* target, Output_section*, size_t reloc_index, const unsigned char* reloc,
                unsigned int r_type, const Sized_global_symbol<size>* gsym, const Local_symbol_value<size>* psymval,
                unsigned char* place, Address place_address, uint64_t bytes_to_view_end) {
    Rela rela(reloc);
    const off_t r_offset = static_cast<off_t>(rela.get_r_offset());
    // A relaxed general- or local-dynamic sequence has lost its call; the
    // call's relocation has nothing left to patch.
    if (skip_call_) {
      skip_call_ = false;
      if (gsym != nullptr && is_tls_call(r_type, gsym->name())) return;
      report_error_at_location(relinfo, reloc_index, r_offset, _("missing expected TLS relocation"));
    }

    auto* object = relinfo->relocated_object;
    const unsigned int r_sym = reloc_sym<size>(rela.get_r_info());
    const int64_t addend = rela.get_r_addend();
    const uint64_t place64 = place_address;
    const size_t offset = static_cast<size_t>(place - view_);

    // S: an IFUNC's own address is its resolver, which only the IRELATIVE
    // word behind its PLT entry turns into the function.
    bool through_plt = false;
    uint64_t symbol_value;
    if (gsym != nullptr && gsym->has_plt_offset() &&
        (gsym->type() == STT_GNU_IFUNC || gsym->resolves_through_plt(x86_64::reference_kinds(r_type)))) {
      symbol_value = target->do_plt_address_for_global(gsym);
      through_plt = true;
    } else if (gsym == nullptr && psymval->is_ifunc_symbol() && object->local_has_plt_offset(r_sym)) {
      symbol_value = target->do_plt_address_for_local(object, r_sym);
      through_plt = true;
    } else {
      symbol_value = 0;
    }
    // S + A. A negative addend of a PC-relative field points back from the
    // field's end, not into the symbol's bytes: for merged data the symbol's
    // own byte is placed first.
    auto s_plus_a = [&]() -> uint64_t {
      if (through_plt) return static_cast<Address>(symbol_value + addend);
      const bool pc32 = r_type == R_X86_64_PC32 || r_type == R_X86_64_PC32_BND || r_type == R_X86_64_PLT32 ||
                        r_type == R_X86_64_PLT32_BND;
      if (pc32 && addend < 0) return static_cast<Address>(psymval->value(object, 0) + static_cast<Address>(addend));
      return psymval->value(object, static_cast<Address>(addend));
    };

    // The GOT forms read the entry the scan made; the scan passes over
    // sections that are not loaded, where such relocations come only from
    // damaged input. (Debugging data names thread-local variables by their
    // offsets in the block, which need no entry.)
    const bool tls_got_type = r_type == R_X86_64_TLSGD || r_type == R_X86_64_TLSLD || r_type == R_X86_64_GOTTPOFF ||
                              r_type == R_X86_64_GOTPC32_TLSDESC || r_type == R_X86_64_TLSDESC_CALL;
    if ((is_got_type(r_type) || tls_got_type) && !section_is_allocated(relinfo)) {
      report_error_at_location(relinfo, reloc_index, r_offset, _("unexpected reloc %u in non-allocated section"),
                               r_type);
      return;
    }

    if (is_tls_type(r_type)) {
      relocate_tls(relinfo, target, reloc_index, r_offset, r_type, r_sym, gsym, psymval, addend, offset, place64);
      return;
    }

    const uint64_t got_plt = target->has_got() ? target->got_plt_section()->address() : 0;
    switch (r_type) {
      case R_X86_64_NONE:
      case R_X86_64_GNU_VTINHERIT:
      case R_X86_64_GNU_VTENTRY:
        return;

      case R_X86_64_64:
        write(relinfo, reloc_index, r_offset, place, bytes_to_view_end, 8, s_plus_a());
        return;
      case R_X86_64_PC32:
      case R_X86_64_PC32_BND:
      case R_X86_64_PLT32:
      case R_X86_64_PLT32_BND:
        // A call the scan gave no PLT entry reaches its definition here;
        // one to a symbol nothing defines was reported as undefined. (The
        // scan passes over sections that are not loaded.)
        if (gsym != nullptr && !through_plt && !gsym->value_fixed_at_link_time() &&
            (r_type == R_X86_64_PLT32 || r_type == R_X86_64_PLT32_BND) && section_is_allocated(relinfo))
          internal_assert(gsym->is_undefined() ||
                          (!gsym->is_from_dynobj() && !gsym->is_undefined() && !gsym->is_preemptible()));
        write_checked(relinfo, reloc_index, r_offset, place, bytes_to_view_end, 4, s_plus_a() - place64,
                      Check::signed32, gsym, r_sym);
        return;
      case R_X86_64_32:
        write_checked(relinfo, reloc_index, r_offset, place, bytes_to_view_end, 4, s_plus_a(), Check::unsigned32, gsym,
                      r_sym);
        return;
      case R_X86_64_32S:
        write_checked(relinfo, reloc_index, r_offset, place, bytes_to_view_end, 4, s_plus_a(), Check::signed32, gsym,
                      r_sym);
        return;
      case R_X86_64_16:
        write(relinfo, reloc_index, r_offset, place, bytes_to_view_end, 2, s_plus_a());
        return;
      case R_X86_64_8:
        write(relinfo, reloc_index, r_offset, place, bytes_to_view_end, 1, s_plus_a());
        return;
      case R_X86_64_PC16:
        write(relinfo, reloc_index, r_offset, place, bytes_to_view_end, 2, s_plus_a() - place64);
        return;
      case R_X86_64_PC8:
        write(relinfo, reloc_index, r_offset, place, bytes_to_view_end, 1, s_plus_a() - place64);
        return;
      case R_X86_64_PC64:
        write(relinfo, reloc_index, r_offset, place, bytes_to_view_end, 8, s_plus_a() - place64);
        return;

      case R_X86_64_GOTPCREL:
      case R_X86_64_GOTPCRELX:
      case R_X86_64_REX_GOTPCRELX:
        // The scan looked at the opcode only from offset 2 of the input
        // section on; the view may start before the section.
        if (rela.get_r_offset() >= 2 && offset >= 2 && bytes_to_view_end >= 4 &&
            rewrite_got_load(r_type, gsym, psymval, place, s_plus_a, place64))
          return;
        [[fallthrough]];
      case R_X86_64_GOT32:
      case R_X86_64_GOT64:
      case R_X86_64_GOTPLT64:
      case R_X86_64_GOTPCREL64: {
        uint64_t entry;
        if (!got_entry(relinfo, reloc_index, r_offset, target, object, r_sym, gsym, got_plain, &entry)) return;
        entry += addend;
        if (r_type == R_X86_64_GOT32)
          write(relinfo, reloc_index, r_offset, place, bytes_to_view_end, 4, entry - got_plt);
        else if (r_type == R_X86_64_GOT64 || r_type == R_X86_64_GOTPLT64)
          write(relinfo, reloc_index, r_offset, place, bytes_to_view_end, 8, entry - got_plt);
        else if (r_type == R_X86_64_GOTPCREL64)
          write(relinfo, reloc_index, r_offset, place, bytes_to_view_end, 8, entry - place64);
        else
          write(relinfo, reloc_index, r_offset, place, bytes_to_view_end, 4, entry - place64);
        return;
      }

      case R_X86_64_GOTOFF64:
        write(relinfo, reloc_index, r_offset, place, bytes_to_view_end, 8, s_plus_a() - got_plt);
        return;
      case R_X86_64_GOTPC32:
        write(relinfo, reloc_index, r_offset, place, bytes_to_view_end, 4, got_plt + addend - place64);
        return;
      case R_X86_64_GOTPC64:
        write(relinfo, reloc_index, r_offset, place, bytes_to_view_end, 8, got_plt + addend - place64);
        return;
      case R_X86_64_PLTOFF64: {
        // The entry's address when the symbol has one (a local symbol names
        // its own address).
        uint64_t value = s_plus_a();
        if (gsym != nullptr && gsym->has_plt_offset() && !through_plt)
          value = target->do_plt_address_for_global(gsym) + addend;
        write(relinfo, reloc_index, r_offset, place, bytes_to_view_end, 8, value - got_plt);
        return;
      }

      default:
        report_unapplied_reloc(relinfo, reloc_index, r_offset, r_type, x86_64::is_dynamic_only(r_type));
        return;
    }
  }

 private:
  static bool section_is_allocated(const Info* relinfo) {
    return (elf::Shdr<size, false>(relinfo->data_header).get_sh_flags() & SHF_ALLOC) != 0;
  }

  // movq foo@GOTPCREL(%rip),%reg to leaq foo(%rip),%reg, and an indirect
  // call or jump through the GOT to a direct one, where the scan made no
  // GOT entry for the same reasons.
  template <class Value>
  bool rewrite_got_load(unsigned int r_type, const Sized_global_symbol<size>* gsym,
                        const Local_symbol_value<size>* psymval, unsigned char* place, Value s_plus_a,
                        uint64_t place64) {
    const bool shared = reloc_settings().shared;
    const bool lea_ok = gsym != nullptr ? x86_64::global_may_load_as_lea(gsym, shared) : !psymval->is_ifunc_symbol();
    if (lea_ok && place[-2] == 0x8b) {
      place[-2] = 0x8d;
      elf::write_value<false>(place, static_cast<uint32_t>(s_plus_a() - place64));
      return true;
    }
    if (r_type != R_X86_64_GOTPCRELX || gsym == nullptr || !x86_64::global_may_call_direct(gsym) || place[-2] != 0xff)
      return false;
    if (place[-1] == 0x15) {
      // addr32 call foo: the prefix keeps the instruction's length.
      place[-2] = 0x67;
      place[-1] = 0xe8;
      elf::write_value<false>(place, static_cast<uint32_t>(s_plus_a() - place64));
      return true;
    }
    if (place[-1] == 0x25) {
      // jmp foo, a byte earlier, and a nop where the field ended.
      place[-2] = 0xe9;
      elf::write_value<false>(place - 1, static_cast<uint32_t>(s_plus_a() - place64 + 1));
      place[3] = 0x90;
      return true;
    }
    return false;
  }

  // The address of the symbol's GOT entry of KIND in .got (the descriptor
  // GOT for descriptors), which the scan made.
  bool got_entry(const Info* relinfo, size_t reloc_index, off_t r_offset, Target* target,
                 Sized_relobj_file<size, false>* object, unsigned int r_sym, const Sized_global_symbol<size>* gsym,
                 unsigned int kind, uint64_t* entry) {
    // The scan makes no entry for symbol index 0, which it reported, and
    // perhaps no GOT at all.
    if (gsym == nullptr && r_sym == 0) return false;
    const auto* got = kind == got_descriptor ? target->got_tlsdesc_section() : target->got_table();
    internal_assert(got != nullptr);
    if (gsym != nullptr) {
      internal_assert(gsym->has_got_offset(kind));
      *entry = got->address() + gsym->got_offset(kind);
      return true;
    }
    if (!object->do_local_got_offset_exists(r_sym, kind, 0)) {
      // Nor a TLS pair for a symbol of no section, which it reported.
      const auto& values = object->local_values();
      if (r_sym < values.size() && !values[r_sym].is_ordinary && kind == got_module_and_offset) return false;
      // The scan makes no entry for a symbol of a discarded section.
      const auto& locals = object->local_values();
      if (r_sym < locals.size() && locals[r_sym].is_ordinary &&
          object->do_output_section(locals[r_sym].input_shndx) == nullptr) {
        report_error_at_location(relinfo, reloc_index, r_offset,
                                 _("GOT relocation against local symbol %u of discarded "
                                   "section %u"),
                                 r_sym, locals[r_sym].input_shndx);
        return false;
      }
      internal_unreachable();
    }
    *entry = got->address() + object->local_got_offset(r_sym, kind, 0);
    return true;
  }

  static void write_bytes(unsigned char* place, unsigned int width, uint64_t value) {
    for (unsigned int i = 0; i < width; ++i) place[i] = static_cast<unsigned char>(value >> (8 * i));
  }

  bool fits(const Info* relinfo, size_t reloc_index, off_t r_offset, uint64_t bytes_to_view_end, unsigned int width) {
    if (bytes_to_view_end >= width) return true;
    report_error_at_location(relinfo, reloc_index, r_offset, _("reloc has bad offset %zu"),
                             static_cast<size_t>(r_offset));
    return false;
  }

  void write(const Info* relinfo, size_t reloc_index, off_t r_offset, unsigned char* place, uint64_t bytes_to_view_end,
             unsigned int width, uint64_t value) {
    if (fits(relinfo, reloc_index, r_offset, bytes_to_view_end, width)) write_bytes(place, width, value);
  }

  // The value is written truncated whatever the check says, and the
  // overflow named after the symbol.
  void write_checked(const Info* relinfo, size_t reloc_index, off_t r_offset, unsigned char* place,
                     uint64_t bytes_to_view_end, unsigned int width, uint64_t value, Check check,
                     const Sized_global_symbol<size>* gsym, unsigned int r_sym) {
    if (!fits(relinfo, reloc_index, r_offset, bytes_to_view_end, width)) return;
    write_bytes(place, width, value);
    const int64_t v = static_cast<int64_t>(value);
    const bool ok = check == Check::none || (check == Check::signed32 && v == static_cast<int32_t>(v)) ||
                    (check == Check::unsigned32 && value == static_cast<uint32_t>(value));
    if (ok) return;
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

  void report_tls(const Info* relinfo, size_t reloc_index, off_t r_offset, const x86_64::Tls_rewrite_result& result) {
    if (!result.in_range)
      report_error_at_location(relinfo, reloc_index, r_offset, _("TLS relocation out of range"));
    else if (!result.matched)
      report_error_at_location(relinfo, reloc_index, r_offset, _("TLS relocation against invalid instruction"));
  }

  void relocate_tls(const Info* relinfo, Target* target, size_t reloc_index, off_t r_offset, unsigned int r_type,
                    unsigned int r_sym, const Sized_global_symbol<size>* gsym, const Local_symbol_value<size>* psymval,
                    int64_t addend, size_t offset, uint64_t place64) {
    const Reloc_settings& options = reloc_settings();
    auto* object = relinfo->relocated_object;
    const bool is_final = gsym != nullptr ? gsym->value_fixed_at_link_time() : !options.shared;
    // The relaxation the scan chose, which made the entries it needs: in
    // loaded data that is not code, a sequence that is not there is
    // reported by the rewrite.
    const Tls_relaxation_kind kind = target->optimize_tls_reloc(is_final, r_type);
    // Outside code, offsets in the block stand for debugging data, in the
    // module's own block.
    const bool executable = (elf::Shdr<size, false>(relinfo->data_header).get_sh_flags() & SHF_EXECINSTR) != 0;

    Program_segment* tls = relinfo->output_layout->tls_segment();
    const uint64_t block_size = static_tls_block_size(tls);
    const uint64_t value = gsym != nullptr ? gsym->value() : psymval->value(object, 0);
    auto have_tls_segment = [&]() { return has_tls_segment(relinfo, reloc_index, r_offset, r_type, tls, gsym); };
    const bool x32 = size == 32;
    uint64_t entry;

    switch (r_type) {
      case R_X86_64_TLSGD:
        if (kind == tls_to_local_exec) {
          if (!have_tls_segment()) return;
          auto result =
              x86_64::rewrite_gd(view_, view_size_, offset, x32, false, static_cast<uint32_t>(value - block_size));
          report_tls(relinfo, reloc_index, r_offset, result);
          skip_call_ = result.in_range;
        } else if (kind == tls_to_initial_exec) {
          if (!got_entry(relinfo, reloc_index, r_offset, target, object, r_sym, gsym, got_tp_offset, &entry)) return;
          auto result = x86_64::rewrite_gd(view_, view_size_, offset, x32, true,
                                           static_cast<uint32_t>(entry + addend - place64 - 8));
          report_tls(relinfo, reloc_index, r_offset, result);
          skip_call_ = result.in_range;
        } else if (got_entry(relinfo, reloc_index, r_offset, target, object, r_sym, gsym, got_module_and_offset,
                             &entry)) {
          write_field32(relinfo, reloc_index, r_offset, offset, entry + addend - place64);
        }
        return;

      case R_X86_64_TLSLD:
        if (kind == tls_to_local_exec) {
          if (!have_tls_segment()) return;
          auto result = x86_64::rewrite_ld_to_le(view_, view_size_, offset, x32);
          report_tls(relinfo, reloc_index, r_offset, result);
          skip_call_ = result.in_range;
        } else if (kind == tls_no_relaxation && !target->has_got_mod_index_entry()) {
          // The scan passed over the access: its symbol's section was
          // discarded, which was reported.
          report_error_at_location(relinfo, reloc_index, r_offset,
                                   _("local-dynamic TLS relocation against a symbol of a "
                                     "discarded section"));
        } else if (kind == tls_no_relaxation) {
          uint64_t pair = target->got_table()->address() + target->got_mod_index_entry(nullptr, nullptr, nullptr);
          write_field32(relinfo, reloc_index, r_offset, offset, pair + addend - place64);
        } else {
          report_error_at_location(relinfo, reloc_index, r_offset, _("unsupported reloc %u"), r_type);
        }
        return;

      case R_X86_64_DTPOFF32:
      case R_X86_64_DTPOFF64: {
        uint64_t v = value + addend;
        if (kind == tls_to_local_exec && executable) {
          if (!have_tls_segment()) return;
          v -= block_size;
        }
        if (r_type == R_X86_64_DTPOFF32)
          write_field32(relinfo, reloc_index, r_offset, offset, v);
        else if (view_size_ - offset >= 8)
          write_bytes(view_ + offset, 8, v);
        else
          fits(relinfo, reloc_index, r_offset, view_size_ - offset, 8);
        return;
      }

      case R_X86_64_GOTTPOFF: {
        const bool undefined_in_executable =
            gsym != nullptr && gsym->is_undefined() && !options.shared && !options.relocatable;
        if (kind == tls_to_local_exec || undefined_in_executable) {
          uint64_t v = value;
          if (!undefined_in_executable) {
            if (!have_tls_segment()) return;
            v -= block_size;
          }
          auto result = x86_64::rewrite_ie_to_le(view_, view_size_, offset, x32, static_cast<uint32_t>(v));
          report_tls(relinfo, reloc_index, r_offset, result);
        } else if (kind == tls_no_relaxation) {
          if (got_entry(relinfo, reloc_index, r_offset, target, object, r_sym, gsym, got_tp_offset, &entry))
            write_field32(relinfo, reloc_index, r_offset, offset, entry + addend - place64);
        } else {
          report_error_at_location(relinfo, reloc_index, r_offset, _("unsupported reloc type %u"), r_type);
        }
        return;
      }

      case R_X86_64_TPOFF32:
        if (!have_tls_segment()) return;
        write_field32(relinfo, reloc_index, r_offset, offset, value + addend - block_size);
        return;

      case R_X86_64_GOTPC32_TLSDESC:
        if (kind == tls_to_local_exec) {
          if (!have_tls_segment()) return;
          report_tls(
              relinfo, reloc_index, r_offset,
              x86_64::rewrite_desc_lea(view_, view_size_, offset, false, static_cast<uint32_t>(value - block_size)));
        } else if (kind == tls_to_initial_exec) {
          if (got_entry(relinfo, reloc_index, r_offset, target, object, r_sym, gsym, got_tp_offset, &entry))
            report_tls(relinfo, reloc_index, r_offset,
                       x86_64::rewrite_desc_lea(view_, view_size_, offset, true,
                                                static_cast<uint32_t>(entry + addend - place64)));
        } else if (got_entry(relinfo, reloc_index, r_offset, target, object, r_sym, gsym, got_descriptor, &entry)) {
          write_field32(relinfo, reloc_index, r_offset, offset, entry + addend - place64);
        }
        return;

      case R_X86_64_TLSDESC_CALL:
        if (kind == tls_to_local_exec || kind == tls_to_initial_exec)
          report_tls(relinfo, reloc_index, r_offset, x86_64::rewrite_desc_call(view_, view_size_, offset));
        return;

      default:
        internal_unreachable();
    }
  }

  // Every rewrite to local exec counts from the thread pointer, so it needs
  // the TLS segment. An undefined symbol has its own error; a damaged
  // object may name a symbol that is no thread-local variable in a link
  // that has none.
  bool has_tls_segment(const Info* relinfo, size_t reloc_index, off_t r_offset, unsigned int r_type,
                       const Program_segment* tls, const Sized_global_symbol<size>* gsym) {
    if (tls != nullptr) return true;
    if (gsym == nullptr || !gsym->is_undefined())
      report_error_at_location(relinfo, reloc_index, r_offset,
                               _("TLS relocation %u against a symbol that is not "
                                 "thread-local, in a link without TLS data"),
                               r_type);
    return false;
  }

  void write_field32(const Info* relinfo, size_t reloc_index, off_t r_offset, size_t offset, uint64_t value) {
    if (fits(relinfo, reloc_index, r_offset, view_size_ - offset, 4)) write_bytes(view_ + offset, 4, value);
  }

  unsigned char* view_;
  uint64_t view_size_;
  bool skip_call_ = false;
};

}  // namespace

template <int size>
void Target_x86_64<size>::relocate_section(const Relocate_request<size, false>& request) {
  // One step object per section: a relaxed TLS sequence carries the
  // removed call over to the next relocation.
  Relocate_x86_64<size> relocate(request.view, request.view_size);
  if (relocate_section_of_type<size, false, elf::SHT_RELA>(request, this, &relocate) && relocate.skip_call())
    report_error_at_location(request.relinfo, request.reloc_count - 1, 0, _("missing expected TLS relocation"));
}

template <int size>
void Target_x86_64<size>::apply_relocation(const Relocate_info<size, false>* relinfo, uint64_t r_offset,
                                           unsigned int r_type, int64_t r_addend, Global_symbol* symbol,
                                           unsigned char* view, Address view_address, uint64_t view_size) {
  internal_assert(symbol != nullptr && r_offset < view_size);
  // The call of a relaxed thread-local access is gone: nothing to patch.
  if (is_tls_call(r_type, symbol->name()) &&
      x86_64::is_relaxed_tls_call(view + r_offset, r_offset, view_size - r_offset, size == 32))
    return;
  // The step reads the symbol itself, never the record's index, so a
  // symbol left out of .symtab (--strip-all) is applied all the same.
  const unsigned int index = symbol->has_symtab_index() ? symbol->symtab_index() : 0;
  // A GOT load the first link turned into lea has a field relative to the
  // symbol itself now, and needs no entry. Any other reference through the
  // GOT needs the entry the previous output had, which the update took
  // over only if this link still references the symbol from a regular
  // input; without it the place cannot be patched.
  if (is_got_type(r_type) && !symbol->has_got_offset(x86_64::got_plain)) {
    if ((r_type == R_X86_64_GOTPCRELX || r_type == R_X86_64_REX_GOTPCRELX) && r_offset >= 2 &&
        view[r_offset - 2] == 0x8d)
      r_type = R_X86_64_PC32;
    else
      report_fatal_fallback(_("%s: no GOT entry for a recorded relocation; relink with "
                              "--incremental-full"),
                            symbol->name());
  }
  const unsigned int tls_kind = r_type == R_X86_64_TLSGD      ? x86_64::got_module_and_offset
                                : r_type == R_X86_64_GOTTPOFF ? x86_64::got_tp_offset
                                : r_type == R_X86_64_GOTPC32_TLSDESC || r_type == R_X86_64_TLSDESC_CALL
                                    ? x86_64::got_descriptor
                                    : ~0u;
  // Thread-local accesses the first link relaxed no longer have the
  // instructions to relax; only those that kept their GOT entry are
  // applied again.
  if (r_type == R_X86_64_TLSLD || (tls_kind != ~0u && !symbol->has_got_offset(tls_kind)))
    report_fatal_fallback(_("%s: thread-local access recorded in an unchanged input; relink "
                            "with --incremental-full"),
                          symbol->name());
  Local_symbol_value<size> symval;
  symval.set_output_value(static_cast<const Sized_global_symbol<size>*>(symbol)->value());
  Relocate_x86_64<size> relocate(view, view_size);
  replay_recorded_relocation(relinfo, this, &relocate, index, r_offset, r_type, r_addend, symbol, symval, view,
                             view_address, view_size);
  if (relocate.skip_call()) report_error(_("missing expected TLS relocation"));
}

// The field of a recorded relocation as the link wrote it: the symbol's
// value, its PLT entry (a call or address of a library function) or its GOT
// entry (a GOT load the link did not turn into a direct one). The
// thread-local kinds and those of the GOT's own address are not told
// apart from their bytes; a type no input has is damage.
template <int size>
bool Target_x86_64<size>::do_recorded_field_agrees(const Target::Recorded_field& field) const {
  auto read = [&](unsigned int bytes, uint64_t* value) {
    if (field.view_size < bytes) return false;
    switch (bytes) {
      case 1:
        *value = field.view[0];
        break;
      case 2:
        *value = elf::read_value<false, uint16_t>(field.view);
        break;
      case 4:
        *value = elf::read_value<false, uint32_t>(field.view);
        break;
      default:
        *value = elf::read_value<false, uint64_t>(field.view);
        break;
    }
    return true;
  };
  auto inside = [](uint64_t at, uint64_t start, uint64_t end) { return start < end && at >= start && at < end; };
  const uint64_t s = field.value + static_cast<uint64_t>(field.addend);
  // A general- or local-dynamic access the link relaxed lost the call its
  // second relocation names.
  if (is_tls_call(field.type, field.name) &&
      x86_64::is_relaxed_tls_call(field.view, field.view_offset, field.view_size, size == 32))
    return true;
  uint64_t held = 0;
  switch (field.type) {
    case R_X86_64_PC32:
    case R_X86_64_PLT32:
    case R_X86_64_PC32_BND:
    case R_X86_64_PLT32_BND:
    case R_X86_64_GOTPCREL:
    case R_X86_64_GOTPCRELX:
    case R_X86_64_REX_GOTPCRELX: {
      if (!read(4, &held)) return false;
      // Where the field leads, the addend taken off again.
      const uint64_t to = field.place + static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(held))) -
                          static_cast<uint64_t>(field.addend);
      if (static_cast<uint32_t>(held) == static_cast<uint32_t>(s - field.place)) return true;
      const bool through_got =
          field.type == R_X86_64_GOTPCREL || field.type == R_X86_64_GOTPCRELX || field.type == R_X86_64_REX_GOTPCRELX;
      // A GOT load turned into an immediate holds the address itself.
      if (through_got) return inside(to, field.got_start, field.got_end) || static_cast<uint32_t>(held) == field.value;
      return inside(to, field.plt_start, field.plt_end);
    }
    case R_X86_64_64:
    case R_X86_64_32:
    case R_X86_64_32S: {
      const unsigned int bytes = field.type == R_X86_64_64 ? 8 : 4;
      if (!read(bytes, &held)) return false;
      const uint64_t mask = bytes == 8 ? ~uint64_t{0} : 0xffffffffu;
      // A library function's address is its PLT entry; a word that points
      // into a library gets a dynamic relocation, and holds the addend or
      // nothing.
      return (held & mask) == (s & mask) ||
             inside(held - static_cast<uint64_t>(field.addend), field.plt_start, field.plt_end) ||
             (bytes == 8 && field.value == 0 && held == 0);
    }
    case R_X86_64_PC64: {
      if (!read(8, &held)) return false;
      return held == s - field.place;
    }
    case R_X86_64_16:
    case R_X86_64_PC16:
    case R_X86_64_8:
    case R_X86_64_PC8: {
      const bool wide = field.type == R_X86_64_16 || field.type == R_X86_64_PC16;
      const bool relative = field.type == R_X86_64_PC16 || field.type == R_X86_64_PC8;
      if (!read(wide ? 2 : 1, &held)) return false;
      const uint64_t mask = wide ? 0xffffu : 0xffu;
      return held == ((relative ? s - field.place : s) & mask);
    }
    default:
      return field.type < R_X86_64_GNU_VTINHERIT ? field.type <= R_X86_64_REX_GOTPCRELX
                                                 : field.type <= R_X86_64_GNU_VTENTRY;
  }
}

#define QUARRY_INSTANTIATE_REPLAY(size)                                                                            \
  template void Target_x86_64<size>::apply_relocation(const Relocate_info<size, false>*, uint64_t, unsigned int,   \
                                                      int64_t, Global_symbol*, unsigned char*, Address, uint64_t); \
  template bool Target_x86_64<size>::do_recorded_field_agrees(const Target::Recorded_field&) const;

QUARRY_INSTANTIATE_REPLAY(32)
QUARRY_INSTANTIATE_REPLAY(64)
template void Target_x86_64<32>::relocate_section(const Relocate_request<32, false>&);
template void Target_x86_64<64>::relocate_section(const Relocate_request<64, false>&);

}  // namespace quarry
