// The SPARC relocation application: the target's relocate_section runs the
// generic loop with the step below, one switch on the type. Relocations are
// RELA. The step works out S (the PLT entry for a symbol reached through
// one), the GOT offset and the TLS facts, checks that the value fits the
// field where the field takes all of it, writes the field, and rewrites
// the calls, GOT-data loads and TLS sequences that can be relaxed.
#include <cstring>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/segment.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/sparc/reloc-numbers-sparc.h"
#include "linker/targets/sparc/reloc-types-sparc.h"
#include "linker/targets/sparc/reloc-values-sparc.h"
#include "linker/targets/sparc/target-sparc.h"
#include "linker/targets/tls-layout.h"

namespace quarry {

namespace {

using namespace elf;
using namespace sparc;

// An error at the relocation in hand.
#define report(...) report_error_at_location(relinfo_, reloc_index_, r_offset_, __VA_ARGS__)

// How in_range tests a value before it goes into a field. With none the value is simply cut to the
// field, which suits the low or middle part of a split address, whose upper bits another
// relocation carries.
enum class Check { none, signed_bits, either_bits, unsigned_bits };

// The step object the generic loop calls for the relocations of one section. Most members describe
// the relocation in hand and are overwritten by the next one; ignore_gd_add_ and adjust_ carry a
// TLS rewrite forward, so relocations must arrive in the section's order and the object must not
// be shared between sections.
template <int size>
class Relocate_sparc {
 public:
  using Address = typename elf::Elf_types<size>::Addr;
  using Signed = std::conditional_t<size == 64, int64_t, int32_t>;
  using Rela = elf::Rela<size, true>;
  using Info = Relocate_info<size, true>;
  using Target = Target_sparc<size>;

  // VIEW is the start of the section's bytes, not of one relocation: relax_call gets it with its
  // size and with the call's offset, place - view_.
  Relocate_sparc(unsigned char* view, uint64_t view_size) : view_(view), view_size_(view_size) {}

  // Still true after the loop when the section's last relocation was a general-dynamic call
  // rewritten together with its add, so that nothing followed to clear the flag.
  bool expects_gd_add() const { return ignore_gd_add_; }

  // PSYMVAL is read for global symbols too: S + A comes from it whenever no PLT entry stands in.
  // PLACE and PLACE_ADDRESS must name the same word, since one is written and the other is P. The
  // offset in the relocation itself serves the error messages.
  void relocate(const Info* relinfo, Target* target, Output_section*, size_t reloc_index, const unsigned char* reloc,
                unsigned int info_type, const Sized_global_symbol<size>* gsym, const Local_symbol_value<size>* psymval,
                unsigned char* place, Address place_address, uint64_t bytes_to_view_end) {
    const Rela rela(reloc);
    const off_t r_offset = static_cast<off_t>(rela.get_r_offset());
    const unsigned int r_type = reloc_type(info_type);
    reloc_type_ = r_type;
    // A general-dynamic call rewritten with its add has absorbed the add's
    // relocation, which must come next.
    if (ignore_gd_add_) {
      // Cleared before the type is tested, so a missing add is reported once and the relocation
      // found in its stead is still applied below. The report passes its own arguments because
      // relinfo_, reloc_index_ and r_offset_ still describe the previous relocation.
      ignore_gd_add_ = false;
      if (r_type == R_SPARC_TLS_GD_ADD) return;
      report_error_at_location(relinfo, reloc_index, r_offset, _("missing expected TLS relocation"));
    }
    // An instruction moved up into a rewritten call's place takes its
    // relocation with it.
    if (adjust_ != nullptr && place == adjust_) {
      // All three move together: with the call at 0x20 and its successor at 0x24, a relocation for
      // 0x24 now writes 0x20, computes P from there, and has 4 more bytes before the end of the
      // view. adjust_ stays set, so a second relocation at the same word follows as well.
      place -= 4;
      place_address -= 4;
      bytes_to_view_end += 4;
    }
    reloc_index_ = reloc_index;
    r_offset_ = r_offset;
    relinfo_ = relinfo;

    auto* object = relinfo->relocated_object;
    const unsigned int r_sym = reloc_sym<size>(rela.get_r_info());
    const Address addend = static_cast<Address>(rela.get_r_addend());
    const Reloc_settings& options = reloc_settings();
    const int kinds = reference_kinds(r_type);

    // S: a symbol reached through its PLT entry takes the entry's address.
    bool through_plt = false;
    // An IFUNC with a PLT entry takes that entry whatever the kind of reference, since its own
    // value is the resolver's address and not the function's. Other globals take it where
    // resolves_through_plt says so for this kind; among locals, IFUNCs alone can.
    Address plt_value = 0;
    if (gsym != nullptr && gsym->has_plt_offset() &&
        (gsym->type() == STT_GNU_IFUNC || gsym->resolves_through_plt(kinds))) {
      plt_value = static_cast<Address>(target->do_plt_address_for_global(gsym));
      through_plt = true;
    } else if (gsym == nullptr && psymval->is_ifunc_symbol() && object->local_has_plt_offset(r_sym)) {
      plt_value = static_cast<Address>(target->do_plt_address_for_local(object, r_sym));
      through_plt = true;
    }
    // Sums wrap at the width of Address. In a 32-bit link S + A = 0x1000 and P = 0x2000 give pc =
    // 0xfffff000, which in_range reads back as -0x1000.
    const Address s_plus_a = through_plt ? static_cast<Address>(plt_value + addend) : psymval->value(object, addend);
    const Address p = place_address;
    const Address pc = static_cast<Address>(s_plus_a - p);

    // A test on numbers: the TLS instruction types form one run, and relocate_tls has a case for
    // each of them. The DTPOFF data words lie outside the run and are handled as plain data below.
    if (r_type >= R_SPARC_TLS_GD_HI22 && r_type <= R_SPARC_TLS_LE_LOX10) {
      relocate_tls(target, object, r_type, r_sym, gsym, psymval, addend, place, p, bytes_to_view_end);
      return;
    }

    place_ = place;
    room_ = bytes_to_view_end;
    if (is_dynamic_only(r_type)) {
      report(_("unexpected reloc %u in object file"), r_type);
      return;
    }
    switch (r_type) {
      case R_SPARC_NONE:
      case R_SPARC_REGISTER:
      case R_SPARC_GNU_VTINHERIT:
      case R_SPARC_GNU_VTENTRY:
        return;

      case R_SPARC_8:
        data(1, s_plus_a, Check::either_bits, 8);
        return;
      case R_SPARC_16:
      case R_SPARC_UA16:
        data(2, s_plus_a, Check::either_bits, 16);
        return;
      case R_SPARC_32:
        if (dynamic_relocation_supplies(relinfo, gsym, kinds)) return;
        data(4, s_plus_a, Check::either_bits, 32);
        return;
      case R_SPARC_UA32:
        data(4, s_plus_a, Check::either_bits, 32);
        return;
      case R_SPARC_TLS_DTPOFF32:
        data(4, s_plus_a, Check::none, 32);
        return;
      case R_SPARC_PLT32:
        data(4, s_plus_a, Check::none, 32);
        return;
      case R_SPARC_64:
        if (dynamic_relocation_supplies(relinfo, gsym, kinds)) return;
        data(8, s_plus_a, Check::none, 64);
        return;
      case R_SPARC_UA64:
      case R_SPARC_TLS_DTPOFF64:
      case R_SPARC_PLT64:
        data(8, s_plus_a, Check::none, 64);
        return;
      // PC-relative data is signed, so DISP8 takes -128 to 127, where the absolute R_SPARC_8 is
      // tested with fits_either.
      case R_SPARC_DISP8:
        data(1, pc, Check::signed_bits, 8);
        return;
      case R_SPARC_DISP16:
        data(2, pc, Check::signed_bits, 16);
        return;
      case R_SPARC_DISP32:
        data(4, pc, Check::signed_bits, 32);
        return;
      case R_SPARC_PCPLT32:
        data(4, pc, Check::none, 32);
        return;
      case R_SPARC_DISP64:
        data(8, pc, Check::none, 64);
        return;

      // Branch fields count words, while the check looks at the byte distance, hence 32 bits for a
      // 30-bit field. pc = -8 shifts to a value whose low 30 bits are 0x3ffffffe, or -2 words; the
      // mask drops the zeros or extra bits the unsigned shift leaves above.
      case R_SPARC_WDISP30:
      case R_SPARC_WPLT30:
        if (!field(0x3fffffff, pc >> 2, pc, Check::signed_bits, 32)) return;
        // Reached once the displacement is in the instruction: a call that failed its checks is
        // left alone, and relax_call works on the finished word.
        if (options.relax || link_params->is_debugging(DEBUG_RELAXATION))
          relax_call(view_, view_size_, static_cast<size_t>(place - view_),
                     size == 64 || target->output_machine() == EM_SPARC32PLUS);
        return;
      // 22 bits of words are 24 bits of bytes, a reach of 8 MiB either way; the 19-bit form below
      // reaches 1 MiB.
      case R_SPARC_WDISP22:
        field(0x3fffff, pc >> 2, pc, Check::signed_bits, 24);
        return;
      case R_SPARC_WDISP19:
        field(0x7ffff, pc >> 2, pc, Check::signed_bits, 21);
        return;
      // The 16-bit word displacement is split: its low 14 bits stay in bits 0 to 13 and its top
      // two move up by 6 to bits 20 and 21. pc = 0x10004 gives d = 0x4001, stored as 0x100001.
      case R_SPARC_WDISP16: {
        const Address d = pc >> 2;
        if (!in_range(pc, Check::signed_bits, 18)) return;
        insert_field(place, 0x303fff, (d & 0x3fff) | ((d & 0xc000) << 6));
        return;
      }
      // Split likewise: the low 8 bits go to bits 5 to 12, the top two to bits 19 and 20. pc =
      // 0x404 gives d = 0x101, stored as 0x80020.
      case R_SPARC_WDISP10: {
        const Address d = pc >> 2;
        if (!in_range(pc, Check::signed_bits, 12)) return;
        insert_field(place, 0x181fe0, ((d & 0xff) << 5) | ((d & 0x300) << 11));
        return;
      }

      // The upper half of a 32-bit address: 0x12345678 gives 0x48d15 here and 0x278 in LO10. The
      // overflow check sits on this half, so LO10 needs none; in a 64-bit link it reports
      // addresses of 4 GiB and more.
      case R_SPARC_HI22:
        field(0x3fffff, s_plus_a >> 10, s_plus_a, Check::unsigned_bits, 32);
        return;
      case R_SPARC_22:
        field(0x3fffff, s_plus_a, s_plus_a, Check::either_bits, 22);
        return;
      case R_SPARC_13:
        field(0x1fff, s_plus_a, s_plus_a, Check::either_bits, 13);
        return;
      case R_SPARC_11:
        field(0x7ff, s_plus_a, s_plus_a, Check::either_bits, 11);
        return;
      case R_SPARC_10:
        field(0x3ff, s_plus_a, s_plus_a, Check::either_bits, 10);
        return;
      case R_SPARC_7:
        field(0x7f, s_plus_a, s_plus_a, Check::either_bits, 7);
        return;
      case R_SPARC_6:
        field(0x3f, s_plus_a, s_plus_a, Check::either_bits, 6);
        return;
      case R_SPARC_5:
        field(0x1f, s_plus_a, s_plus_a, Check::either_bits, 5);
        return;
      case R_SPARC_LO10:
      case R_SPARC_LOPLT10:
        field(0x3ff, s_plus_a, 0, Check::none, 0);
        return;
      case R_SPARC_HIPLT22:
      case R_SPARC_LM22:
        field(0x3fffff, s_plus_a >> 10, 0, Check::none, 0);
        return;
      case R_SPARC_PC10:
      case R_SPARC_PCPLT10:
        field(0x3ff, pc, 0, Check::none, 0);
        return;
      case R_SPARC_PC22:
      case R_SPARC_PCPLT22:
      case R_SPARC_PC_LM22:
        field(0x3fffff, pc >> 10, 0, Check::none, 0);
        return;
      // The low 10 bits plus the second addend kept in r_info beside the type. The sum may pass 10
      // bits, hence the 13-bit mask: 0x278 with type data 8 gives 0x280.
      case R_SPARC_OLO10:
        field(0x1fff, (s_plus_a & 0x3ff) + type_data(rela.get_r_info()), 0, Check::none, 0);
        return;
      // HH22 takes bits 42 to 63 and HM10 bits 32 to 41; with LM22 (10 to 31) and LO10 (0 to 9)
      // they cover a full 64-bit address, so no part can overflow.
      case R_SPARC_HH22:
        field(0x3fffff, high_bits(s_plus_a, 42), 0, Check::none, 0);
        return;
      case R_SPARC_HM10:
        field(0x3ff, high_bits(s_plus_a, 32), 0, Check::none, 0);
        return;
      case R_SPARC_PC_HH22:
        field(0x3fffff, high_bits(pc, 42), 0, Check::none, 0);
        return;
      case R_SPARC_PC_HM10:
        field(0x3ff, high_bits(pc, 32), 0, Check::none, 0);
        return;
      // A pair for negative values: the high part is stored inverted, and 0x1c00 makes the low
      // 13-bit immediate negative, so that an xor turns the upper bits back. For -0x1000 the
      // fields are 3 and 0x1c00: 0xc00 xor -0x400 is -0x1000.
      case R_SPARC_HIX22:
        field(0x3fffff, (~static_cast<uint32_t>(s_plus_a)) >> 10, 0, Check::none, 0);
        return;
      case R_SPARC_LOX10:
        field(0x1fff, 0x1c00 | (s_plus_a & 0x3ff), 0, Check::none, 0);
        return;
      // A 44-bit address in three parts, bits 22 to 43, 12 to 21 and 0 to 11. The high part checks
      // the whole address for all three.
      case R_SPARC_H44:
        field(0x3fffff, s_plus_a >> 22, s_plus_a, Check::unsigned_bits, 44);
        return;
      case R_SPARC_M44:
        field(0x3ff, s_plus_a >> 12, 0, Check::none, 0);
        return;
      case R_SPARC_L44:
        field(0xfff, s_plus_a, 0, Check::none, 0);
        return;
      case R_SPARC_H34:
        field(0x3fffff, s_plus_a >> 12, 0, Check::none, 0);
        return;

      case R_SPARC_GOT10:
      case R_SPARC_GOT13:
      case R_SPARC_GOT22:
      case R_SPARC_GOTDATA_OP_HIX22:
      case R_SPARC_GOTDATA_OP_LOX10:
      case R_SPARC_GOTDATA_OP: {
        // Depends on the GOTDATA_OP types being numbered above the three plain GOT types that
        // share this case.
        const bool gotdata = r_type >= R_SPARC_GOTDATA_OP_HIX22;
        // The choice rests on the symbol alone, not on the type, so the high part, the low part
        // and the load of one reference agree. Were they to differ, the code would add a GOT
        // offset as if it were a distance, or load through one.
        const bool relaxed =
            gotdata && (gsym == nullptr || (!gsym->is_undefined() && !gsym->is_common() && !gsym->is_from_dynobj() &&
                                            gsym->type() != STT_GNU_IFUNC && !gsym->is_preemptible()));
        if (relaxed) {
          const Address got_address = target->has_got() ? static_cast<Address>(target->got_table()->address()) : 0;
          // The distance from the GOT to the symbol replaces the entry's offset, and the load
          // becomes an add. d = 0x1234 gives 4 and 0x234; a negative d uses the inverted form of
          // HIX22 and LOX10, so -0x1000 gives 3 and 0x1c00.
          const int32_t d = static_cast<int32_t>(s_plus_a - got_address);
          const uint32_t ud = static_cast<uint32_t>(d);
          if (r_type == R_SPARC_GOTDATA_OP_HIX22)
            field(0x3fffff, (d < 0 ? ~ud : ud) >> 10, 0, Check::none, 0);
          else if (r_type == R_SPARC_GOTDATA_OP_LOX10)
            field(0x1fff, (ud & 0x3ff) | (d < 0 ? 0x1c00 : 0), 0, Check::none, 0);
          else if (room(4))
            write_word(place, gotdata_load_to_add(read_word(place)));
          return;
        }
        // Without relaxation the load already does its work, fetching the address from the GOT
        // entry the other two relocations point at.
        if (r_type == R_SPARC_GOTDATA_OP) return;
        Address g;
        // On false the error has been reported and g is unset, so the field must be left as it is.
        if (!got_offset(object, r_sym, gsym, got_standard, &g)) return;
        const Address value = static_cast<Address>(g + addend);
        if (r_type == R_SPARC_GOT10 || r_type == R_SPARC_GOTDATA_OP_LOX10)
          field(0x3ff, value, 0, Check::none, 0);
        else if (r_type == R_SPARC_GOT13)
          field(0x1fff, value, value, Check::either_bits, 13);
        else
          field(0x3fffff, value >> 10, 0, Check::none, 0);
        return;
      }

      default:
        report(_("unsupported reloc %u"), r_type);
        return;
    }
  }

 private:
  // Whether the scan gave this word of position-independent output a
  // dynamic relocation, which then supplies the value: the field keeps the
  // input's bytes, since the 32-bit dynamic linker adds to the word it
  // relocates. Words that get none (in debugging data, or against a symbol
  // whose value is fixed) take S + A here.
  static bool dynamic_relocation_supplies(const Info* relinfo, const Sized_global_symbol<size>* gsym, int kinds) {
    // Output linked at a fixed address takes S + A in place. In shared or PIE output a local
    // symbol's word in a loaded section always moves with the load address, so no further question
    // is asked about it.
    const Reloc_settings& options = reloc_settings();
    if (!options.shared && !options.pie) return false;
    const elf::Shdr<size, true> header(relinfo->data_header);
    if ((header.get_sh_flags() & SHF_ALLOC) == 0) return false;
    return gsym == nullptr || gsym->requires_dynamic_relocation(kinds);
  }

  // The field's bytes must lie in the view.
  bool room(uint64_t width) {
    // room_ counts the bytes from place_ to the end of the view, so both must be set before a
    // writer runs.
    if (room_ >= width) return true;
    report(_("reloc has bad offset %zu"), static_cast<size_t>(r_offset_));
    return false;
  }

  // Bits of VALUE from bit SHIFT up; 0 in a 32-bit link, whose values
  // have no such bits.
  static uint64_t high_bits(Address value, unsigned int shift) {
    if constexpr (size == 32)
      return 0;
    else
      return static_cast<uint64_t>(value) >> shift;
  }

  // The fields are checked although the ABI's table only masks them: a
  // value cut to its field would give a program that branches or loads
  // somewhere else without a word, so the overflow is reported instead.
  bool in_range(Address checked, Check check, unsigned int bits) {
    bool ok = true;
    // A 32-bit link computes on 32 bits: no field of 32 bits can overflow.
    if (check != Check::none && !(size == 32 && bits >= 32)) {
      // Going through Signed extends the sign from the link's own width: 0xffff8000 in a 32-bit
      // link becomes -32768 and fits 16 signed bits. The unsigned test uses the raw value instead.
      const int64_t wide = static_cast<Signed>(checked);
      if (check == Check::signed_bits)
        ok = fits_signed(wide, bits);
      else if (check == Check::either_bits)
        ok = fits_either(wide, bits);
      else
        ok = fits_unsigned(static_cast<uint64_t>(checked), bits);
    }
    if (!ok) report(_("relocation overflow"));
    return ok;
  }

  // VALUE is what goes in, already shifted; CHECKED is the full quantity before the shift, and is
  // ignored with Check::none. Room is tested first, so a bad offset gives one error and not two.
  // Returns whether the field was written.
  bool field(uint32_t mask, uint64_t value, Address checked, Check check, unsigned int bits) {
    if (!room(4) || !in_range(checked, check, bits)) return false;
    insert_field(place_, mask, value);
    return true;
  }

  void data(unsigned int width, Address value, Check check, unsigned int bits) {
    if (!room(width) || !in_range(value, check, bits)) return;
    write_data(place_, width, value);
  }

  // Looks up an entry made earlier and creates none. The entry must be of the same KIND; the
  // lookup passes addend 0, and callers add the relocation's addend to the offset afterwards.
  // OFFSET is set only when the result is true.
  bool got_offset(Sized_relobj_file<size, true>* object, unsigned int r_sym, const Sized_global_symbol<size>* gsym,
                  unsigned int kind, Address* offset) {
    bool found;
    if (gsym != nullptr) {
      found = gsym->has_got_offset(kind);
      if (found) *offset = static_cast<Address>(gsym->got_offset(kind));
    } else {
      found = object->do_local_got_offset_exists(r_sym, kind, 0);
      if (found) *offset = static_cast<Address>(object->local_got_offset(r_sym, kind, 0));
    }
    if (found) return true;
    // The scan makes no entry for a symbol of a discarded section.
    unsigned int dropped;
    if (gsym == nullptr && object->local_in_discarded_section(r_sym, &dropped)) {
      report(_("GOT relocation against local symbol %u of discarded section %u"), r_sym, dropped);
      return false;
    }
    // The scan reserves entries for loaded sections only; another section
    // holding a GOT form is damaged input.
    const elf::Shdr<size, true> header(relinfo_->data_header);
    // In a loaded section a missing entry is accepted only if errors have already been counted;
    // otherwise the scan and this step disagree, and the link stops here.
    internal_assert((header.get_sh_flags() & SHF_ALLOC) == 0 || link_params->errors()->error_count() != 0);
    report(_("unexpected reloc %u in non-allocated section"), reloc_type_);
    return false;
  }

  // Applies one instruction of a TLS sequence. The instructions are relocated one by one, so each
  // must reach the same model as the others of its sequence and the GOT entries made for it; that
  // is why the decision comes from optimize_tls_reloc and not from the code around the place.
  void relocate_tls(Target* target, Sized_relobj_file<size, true>* object, unsigned int r_type, unsigned int r_sym,
                    const Sized_global_symbol<size>* gsym, const Local_symbol_value<size>* psymval, Address addend,
                    unsigned char* place, Address p, uint64_t bytes_to_view_end) {
    place_ = place;
    room_ = bytes_to_view_end;
    reloc_type_ = r_type;
    const bool shared = reloc_settings().shared;
    const bool is_final = gsym != nullptr ? gsym->value_fixed_at_link_time() : !shared;
    const Tls_relaxation_kind kind = target->optimize_tls_reloc(is_final, r_type);
    const Address v = gsym != nullptr ? static_cast<Address>(gsym->value()) : psymval->value(object, 0);
    const uint64_t block = static_tls_block_size(relinfo_->output_layout->tls_segment());
    // The offset from the thread pointer, negative because the block lies below it: v = 0x10 in a
    // block of 0x40 bytes gives -0x30, or 0xffffffd0. Local-exec code therefore uses the inverted
    // pair, here 0 and 0x1fd0.
    const uint32_t l = static_cast<uint32_t>(v - block + addend);
    const bool to_le = kind == tls_to_local_exec;
    const bool to_ie = kind == tls_to_initial_exec;
    Address g;
    switch (r_type) {
      case R_SPARC_TLS_GD_HI22:
        if (to_le)
          field(0x3fffff, (~l) >> 10, 0, Check::none, 0);
        else if (got_offset(object, r_sym, gsym, to_ie ? got_tls_offset : got_tls_pair, &g))
          field(0x3fffff, (g + addend) >> 10, 0, Check::none, 0);
        return;
      case R_SPARC_TLS_GD_LO10:
        if (to_le)
          low_part(l);
        else if (got_offset(object, r_sym, gsym, to_ie ? got_tls_offset : got_tls_pair, &g))
          field(0x3ff, g + addend, 0, Check::none, 0);
        return;
      case R_SPARC_TLS_GD_ADD:
        // For initial-exec the add (op 2, op3 0) becomes a load by setting bits: op 3 with op3 0
        // is ld, with op3 0x0b is ldx. The register fields stay as they were. For local-exec the
        // thread pointer %g7 replaces the GOT register.
        if (!room(4)) return;
        if (to_le)
          write_word(place, with_rs1_g7(read_word(place)));
        else if (to_ie)
          write_word(place, read_word(place) | (size == 64 ? 0xc0580000 : 0xc0000000));
        return;
      case R_SPARC_TLS_GD_CALL:
        if (to_le) {
          // Nothing is left to call: the add already yields the variable's address.
          if (room(4)) write_word(place, nop_word);
        } else if (to_ie) {
          // Two words are needed because the rewrite also deals with the instruction after the
          // call. It either absorbs that instruction, whose relocation is then skipped, or moves
          // it up, and its relocation follows through adjust_.
          if (!room(8)) return;
          if (rewrite_gd_call_to_ie(place, size == 64))
            ignore_gd_add_ = true;
          else
            adjust_ = place + 4;
        } else {
          call_tls_get_addr(target, addend, p);
        }
        return;
      case R_SPARC_TLS_LDM_HI22:
      case R_SPARC_TLS_LDM_LO10:
        if (to_le) {
          if (room(4)) write_word(place, nop_word);
        } else if (mod_index(target, &g)) {
          if (r_type == R_SPARC_TLS_LDM_HI22)
            field(0x3fffff, (g + addend) >> 10, 0, Check::none, 0);
          else
            field(0x3ff, g + addend, 0, Check::none, 0);
        }
        return;
      case R_SPARC_TLS_LDM_ADD:
        if (to_le && room(4)) write_word(place, nop_word);
        return;
      case R_SPARC_TLS_LDM_CALL:
        // The LDO adds take %g7 as their base in local-exec, so the call's result is no longer
        // needed and the GOT lookup before it becomes nops.
        if (to_le) {
          if (room(4)) write_word(place, mov_g0_o0_word);
        } else {
          call_tls_get_addr(target, addend, p);
        }
        return;
      case R_SPARC_TLS_LDO_HIX22:
        // Left dynamic, the offset counts from the start of the module's TLS block and is not
        // inverted: 0x1234 gives 4 here and 0x234 in LOX10.
        if (to_le)
          field(0x3fffff, (~l) >> 10, 0, Check::none, 0);
        else
          field(0x3fffff, static_cast<Address>(v + addend) >> 10, 0, Check::none, 0);
        return;
      case R_SPARC_TLS_LDO_LOX10:
        if (to_le)
          low_part(l);
        else
          field(0x1fff, (v + addend) & 0x3ff, 0, Check::none, 0);
        return;
      case R_SPARC_TLS_LDO_ADD:
        if (to_le && room(4)) write_word(place, with_rs1_g7(read_word(place)));
        return;
      case R_SPARC_TLS_IE_HI22:
        if (to_le)
          field(0x3fffff, (~l) >> 10, 0, Check::none, 0);
        else if (got_offset(object, r_sym, gsym, got_tls_offset, &g))
          field(0x3fffff, (g + addend) >> 10, 0, Check::none, 0);
        return;
      case R_SPARC_TLS_IE_LO10:
        if (to_le)
          low_part(l);
        else if (got_offset(object, r_sym, gsym, got_tls_offset, &g))
          field(0x3ff, g + addend, 0, Check::none, 0);
        return;
      case R_SPARC_TLS_IE_LD:
      case R_SPARC_TLS_IE_LDX:
        if (to_le && room(4)) write_word(place, ie_load_to_le(read_word(place)));
        return;
      // Adding the thread pointer to the offset is right in both models, so the instruction stays.
      case R_SPARC_TLS_IE_ADD:
        return;
      case R_SPARC_TLS_LE_HIX22:
        if (!shared) field(0x3fffff, (~l) >> 10, 0, Check::none, 0);
        return;
      case R_SPARC_TLS_LE_LOX10:
        // The input already holds the xor of a local-exec sequence, so the field alone is filled;
        // the relaxed sequences go through low_part, which rebuilds the whole word.
        if (!shared) field(0x1fff, 0x1c00 | (l & 0x3ff), 0, Check::none, 0);
        return;
      default:
        internal_unreachable();
    }
  }

  void low_part(uint32_t l) {
    if (room(4)) write_word(place_, le_low_part(read_word(place_), l));
  }

  // The entry serves the whole output, so no symbol is passed. Its presence is tested first, so
  // the null arguments go to a lookup of an existing entry.
  bool mod_index(Target* target, Address* offset) {
    if (target->has_got_mod_index_entry()) {
      *offset = static_cast<Address>(target->got_mod_index_entry(nullptr, nullptr, nullptr));
      return true;
    }
    report(_("unexpected reloc %u in non-allocated section"), reloc_type_);
    return false;
  }

  void call_tls_get_addr(Target* target, Address addend, Address p) {
    // The call names the variable; an object that names no __tls_get_addr
    // at all leaves nothing to call.
    const Global_symbol* callee = target->tls_get_addr();
    // A callee without a PLT entry gives the same error as none at all, since the call is always
    // aimed at the PLT.
    if (callee == nullptr || !callee->has_plt_offset()) {
      report(_("undefined reference to '%s'"), "__tls_get_addr");
      return;
    }
    const Address to = static_cast<Address>(target->do_plt_address_for_global(callee) + addend);
    const Address pc = static_cast<Address>(to - p);
    field(0x3fffffff, pc >> 2, pc, Check::signed_bits, 32);
  }

  unsigned char* view_;
  uint64_t view_size_;
  // Set by a rewritten general-dynamic call and cleared by the very next relocation.
  bool ignore_gd_add_ = false;
  // The old place of an instruction moved up by 4 bytes, or null before the first such move.
  unsigned char* adjust_ = nullptr;
  // The relocation in hand, for the reports and the field writers.
  const Info* relinfo_ = nullptr;
  size_t reloc_index_ = 0;
  off_t r_offset_ = 0;
  unsigned int reloc_type_ = 0;
  unsigned char* place_ = nullptr;
  uint64_t room_ = 0;
};

}  // namespace

template <int size>
void Target_sparc<size>::relocate_section(const Relocate_request<size, true>& request) {
  if (!apply_takes_reloc_section<size, true, elf::SHT_RELA>(request.sh_type, request.relinfo)) return;
  // One step object per section: a rewritten TLS call carries its state
  // over to the relocations that follow it.
  // The scan has named a relocation against a register declaration in a
  // section it scanned.
  const elf::Shdr<size, true> data_header(request.relinfo->data_header);
  // Must outlive the loop below: own.prelocs may point into it.
  std::vector<unsigned char> storage;
  Relocate_request<size, true> own = request;
  // The request is const, so the filtered relocations go into a copy. The count is passed on
  // unchanged, and indexes in error messages still match the input section.
  own.prelocs = without_register_relocs(own.relinfo->relocated_object, own.prelocs, own.reloc_count,
                                        (data_header.get_sh_flags() & elf::SHF_ALLOC) == 0, &storage);
  Relocate_sparc<size> relocate(own.view, own.view_size);
  quarry::relocate_section<size, true, elf::SHT_RELA>(own, this, &relocate);
  // The flag can be set only if a relocation was applied, so reloc_count - 1 is a valid index
  // here.
  if (relocate.expects_gd_add())
    report_error_at_location(own.relinfo, own.reloc_count - 1, 0, _("missing expected TLS relocation"));
}

#undef report

// The member's body is in this source file, so both sizes are instantiated here for the callers
// elsewhere.
template void Target_sparc<32>::relocate_section(const Relocate_request<32, true>&);
template void Target_sparc<64>::relocate_section(const Relocate_request<64, true>&);

}  // namespace quarry
