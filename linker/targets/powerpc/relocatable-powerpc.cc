// The PowerPC hooks of relocatable (-r) and --emit-relocs links. The generic
// writer gives every record its new symbol index and place; the target then
// edits, record by record, what PowerPC output needs beyond that (see
// relocatable-powerpc.h).
#include "linker/targets/powerpc/relocatable-powerpc.h"

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/segment.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/powerpc/relobj-powerpc.h"
#include "linker/targets/powerpc/reloc-numbers-powerpc.h"
#include "linker/targets/powerpc/reloc-types-powerpc.h"
#include "linker/targets/powerpc/settings-powerpc.h"
#include "linker/targets/powerpc/target-powerpc.h"

namespace quarry {

namespace powerpc {

// Decides how each input relocation record is carried into -r or --emit-relocs output, then
// corrects the written records so that they match the code the link produced. The scan stores one
// strategy per record; applying relocations may later turn a TOC set-up pair special through
// mark_rewritten_toc_pair; relocate_relocs then lets the generic writer fill the view and goes
// over it a second time. The edits themselves are in free functions that work on numbers alone. An
// optimised local-dynamic record names the first TLS section, so
// name_tls_section_for_emitted_relocs has to mark that section before its symbol index is needed.
Reloc_rewrite Relocatable_classify::global_strategy(unsigned int r_type) {
  return r_type == elf::R_PPC_PLTREL24 ? rewrite_special : rewrite_copy;
}

// Takes the generic RELA rule unchanged: PLTREL24 is singled out for global symbols only, as local
// calls need no target edit.
Reloc_rewrite Relocatable_classify::local_non_section_strategy(unsigned int r_type, unsigned int r_sym) {
  return Default_relocatable_classify<elf::SHT_RELA>::local_non_section_strategy(r_type, r_sym);
}

Reloc_rewrite Relocatable_classify::local_section_strategy(unsigned int r_type) {
  return Default_relocatable_classify<elf::SHT_RELA>::local_section_strategy(r_type);
}

// While pc-relative, the addend cancels the distance from the addis to the record's own place. On
// big-endian the low half sits at addis + 6 with addend 6, so S + 6 - (addis + 6) leaves S -
// addis. An absolute type subtracts no place, so the 6 must go, or the emitted record would name
// .TOC. + 6.
void toc_pair_emitted_reloc(bool big_endian, unsigned int* r_type, int64_t* addend) {
  const int64_t d = immediate_offset(big_endian);
  if (*r_type == elf::R_PPC64_REL16_HA) {
    *r_type = elf::R_PPC64_ADDR16_HA;
    *addend -= d;
  } else if (*r_type == elf::R_PPC64_REL16_LO) {
    *r_type = elf::R_PPC64_ADDR16_LO;
    *addend -= d + 4;
  }
}

// Merging places this object's .got2 at some offset inside the output's, and r30 keeps pointing
// into the object's own part. With the part at 0x24, addend 0x8010 becomes 0x8034. Smaller
// addends, negative ones included, carry no such offset and are returned as given.
int64_t pltrel24_emitted_addend(int64_t addend, uint64_t got2_output_offset) {
  if (addend < 0x8000) return addend;
  return static_cast<int64_t>(static_cast<uint64_t>(addend) + got2_output_offset);
}

// Picks the rewrite from the record's type and the same kind of model choice (gd_model, ld_model,
// ie_model) the output allows. The result is cleared first and filled only on paths that return
// true, so after false it holds the defaults. The place change is relative to the record's present
// offset, not absolute.
bool emitted_tls_reloc(int size, bool big_endian, unsigned int r_type, bool shared, bool final, Emitted_tls* out) {
  const int64_t d = immediate_offset(big_endian);
  // The marker numbers differ between the classes, so they are chosen by size; testing for both
  // would take an unrelated type of the other class for a marker.
  const unsigned int tlsgd_marker = size == 64 ? unsigned{elf::R_PPC64_TLSGD} : unsigned{elf::R_PPC_TLSGD};
  const unsigned int tlsld_marker = size == 64 ? unsigned{elf::R_PPC64_TLSLD} : unsigned{elf::R_PPC_TLSLD};
  *out = Emitted_tls{};
  // The high halves of a sequence become nops: their records keep no
  // field, and name the nop's word.
  auto nop = [&] {
    out->r_type = elf::R_PPC_NONE;
    // A high-half record points at the immediate, so on big-endian it moves back from, say, 0x102
    // to 0x100, where the nop starts.
    out->offset_change = -d;
    return true;
  };
  // The addi under the marker becomes the low half of the thread-pointer
  // offset, its immediate at the marker's place plus d.
  auto low_half = [&] {
    out->r_type = elf::R_PPC_TPREL16_LO;
    // A marker points at the start of its instruction; on big-endian the immediate is two bytes
    // on, so 0x108 becomes 0x10a.
    out->offset_change = d;
    return true;
  };
  // The range tests rely on the plain, LO, HI and HA numbers of a group being consecutive.
  if (r_type >= elf::R_PPC_GOT_TLSGD16 && r_type <= elf::R_PPC_GOT_TLSGD16_HA) {
    const Tls_model model = gd_model(shared, final);
    if (model == Tls_model::unchanged) return false;
    if (model == Tls_model::to_initial_exec) {
      // The initial-exec group has the same order eight numbers higher, so each variant maps to
      // its counterpart: GOT_TLSGD16_HA, 82, becomes GOT_TPREL16_HA, 90. The instruction keeps its
      // place, hence no move.
      out->r_type = r_type + 8;
      return true;
    }
    if (r_type == elf::R_PPC_GOT_TLSGD16_HI || r_type == elf::R_PPC_GOT_TLSGD16_HA) return nop();
    // In local exec the addi's word becomes the addis off the thread pointer, so the record that
    // was the low half now carries the high one. The low half goes to the marker's record.
    out->r_type = elf::R_PPC_TPREL16_HA;
    return true;
  }
  if (r_type >= elf::R_PPC_GOT_TLSLD16 && r_type <= elf::R_PPC_GOT_TLSLD16_HA) {
    if (ld_model(shared) == Tls_model::unchanged) return false;
    if (r_type == elf::R_PPC_GOT_TLSLD16_HI || r_type == elf::R_PPC_GOT_TLSLD16_HA) return nop();
    out->r_type = elf::R_PPC_TPREL16_HA;
    // Local dynamic asks for the module's block and not for a variable, so the record can no
    // longer use its own symbol.
    out->against_tls_section = true;
    return true;
  }
  if (r_type >= elf::R_PPC_GOT_TPREL16 && r_type <= elf::R_PPC_GOT_TPREL16_HA) {
    if (ie_model(shared, final) == Tls_model::unchanged) return false;
    if (r_type == elf::R_PPC_GOT_TPREL16_HI || r_type == elf::R_PPC_GOT_TPREL16_HA) return nop();
    out->r_type = elf::R_PPC_TPREL16_HA;
    return true;
  }
  if (r_type == tlsgd_marker) {
    const Tls_model model = gd_model(shared, final);
    if (model == Tls_model::unchanged) return false;
    // The marker and the __tls_get_addr call share one instruction, with the call's record
    // directly after the marker's. Once the call is replaced, that record would describe a branch
    // that is gone.
    out->zap_next = true;
    if (model == Tls_model::to_initial_exec) {
      out->r_type = elf::R_PPC_NONE;
      return true;
    }
    return low_half();
  }
  if (r_type == tlsld_marker) {
    if (ld_model(shared) == Tls_model::unchanged) return false;
    out->zap_next = true;
    out->against_tls_section = true;
    return low_half();
  }
  // An initial-exec sequence has no call, so nothing after this record is dropped.
  if (r_type == elf::R_PPC_TLS) {
    if (ie_model(shared, final) == Tls_model::unchanged) return false;
    return low_half();
  }
  return false;
}

}  // namespace powerpc

template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::scan_relocatable_relocs(const Scan_request<size, big_endian>& request,
                                                               Reloc_strategy_record* record) {
  scan_relocatable_relocs_of_type<size, big_endian, elf::SHT_RELA, powerpc::Relocatable_classify>(true, request,
                                                                                                  record);
}

// Works in two passes over one view: the generic writer fills it, then the loop reads each written
// record back, adjusts its fields and stores it again. The input records are walked alongside for
// what the output no longer tells.
template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::relocate_relocs(const Relocate_relocs_request<size, big_endian>& request) {
  using Types = Reloc_types<elf::SHT_RELA, size, big_endian>;
  using Sxword = typename elf::Elf_types<size>::Sxword;
  // The scan dropped every record of a REL section, and named the object.
  if (request.sh_type != elf::SHT_RELA) return;
  relocate_relocs_of_type<size, big_endian, elf::SHT_RELA, true>(request);

  const Relocate_info<size, big_endian>* const relinfo = request.relinfo;
  auto* object = static_cast<Powerpc_relobj<size, big_endian>*>(relinfo->relocated_object);
  const Reloc_strategy_record* record = relinfo->relocatable_record;
  const Reloc_settings& settings = reloc_settings();
  const bool relocatable = settings.relocatable;
  const unsigned int local_count = object->local_symbol_count();
  const auto& globals = object->global_symbols();
  const Global_symbol_table* symtab = relinfo->symbol_table;
  unsigned char* const reloc_view = request.reloc_view;
  // Advances only for records that were written, whereas prelocs and i advance for each input
  // record; the two positions drift apart after a discard.
  unsigned char* pout = reloc_view;
  bool zap_next = false;
  const unsigned char* prelocs = request.prelocs;
  for (size_t i = 0; i < request.reloc_count; ++i, prelocs += Types::reloc_size) {
    const Reloc_rewrite code = record->strategy(i);
    // Skipping here leaves zap_next pending, so it still applies to the next record that is
    // written.
    if (code == rewrite_discard) continue;
    // The generic writer wrote as many records as were counted.
    if (static_cast<uint64_t>(pout - reloc_view) + Types::reloc_size > request.reloc_view_size) internal_unreachable();
    const elf::Rela<size, big_endian> written(pout);
    uint64_t offset = written.get_r_offset();
    unsigned int symndx = reloc_sym<size>(written.get_r_info());
    unsigned int r_type = reloc_type<size>(written.get_r_info());
    int64_t addend = written.get_r_addend();

    // The call after a TLS marker whose sequence was optimised is gone.
    if (zap_next) r_type = elf::R_PPC_NONE;
    // Cleared after use and before the TLS step below, which may set it for the following record.
    // A record just made R_PPC_NONE matches no TLS type there and cannot set it again.
    zap_next = false;

    if (code == rewrite_special) {
      if constexpr (size == 32) {
        // A .got2 that a script dropped has no place: its users' addends
        // stay as they were.
        uint64_t got2_offset = 0;
        // Index 0 means the object has no .got2; the offset then stays 0 and adds nothing.
        if (object->special_section_index() != 0)
          got2_offset = object->do_output_section_offset(object->special_section_index());
        if (got2_offset != ~uint64_t{0}) addend = powerpc::pltrel24_emitted_addend(addend, got2_offset);
      } else {
        powerpc::toc_pair_emitted_reloc(big_endian, &r_type, &addend);
      }
    }

    powerpc::Emitted_tls tls;
    if (!relocatable) {
      // The symbol index is taken from the input record, because the written one already holds the
      // output's numbering and cannot be compared with local_count.
      const unsigned int r_sym = reloc_sym<size>(Types::info(prelocs));
      // Local symbols count as final; a global has to be asked, after following any forwarder to
      // the symbol that stands for it.
      bool final = true;
      if (r_sym >= local_count) {
        const size_t index = static_cast<size_t>(r_sym) - local_count;
        const Global_symbol* gsym = index < globals.size() ? globals[index] : nullptr;
        if (gsym == nullptr) internal_unreachable();
        if (gsym->is_forwarder()) gsym = symtab->resolve_forwards(gsym);
        final = gsym->value_fixed_at_link_time();
      }
      if (powerpc::emitted_tls_reloc(size, big_endian, r_type, settings.shared, final, &tls)) {
        const Program_segment* segment = relinfo->output_layout->tls_segment();
        const Output_section* tls_section = segment != nullptr ? segment->first_section() : nullptr;
        // On this error zap_next stays false as well, so the call after the marker keeps its
        // record.
        if (tls.against_tls_section && tls_section == nullptr) {
          // Nothing can stand for the module's TLS block: the record is
          // written as the input had it, and the link fails.
          report_error(_("%s: local-dynamic TLS relocation without a TLS segment"), object->name().c_str());
        } else {
          if (tls.against_tls_section) {
            if (!tls_section->needs_symtab_index()) internal_unreachable();
            symndx = tls_section->symtab_index();
            // The optimised code must still yield the module base with its 0x8000 bias. With the
            // block at S the thread pointer is S + 0x7000, so the thread-pointer offset of S +
            // 0x8000 comes to 0x1000.
            addend = 0x8000;
          }
          r_type = tls.r_type;
          // The sum is formed signed because the change may be -2.
          offset = static_cast<uint64_t>(static_cast<int64_t>(offset) + tls.offset_change);
          zap_next = tls.zap_next;
        }
      }
    }

    typename Types::Write out(pout);
    out.put_r_offset(static_cast<Address>(offset));
    out.put_r_info(elf::Reloc_info<size>::make(symndx, r_type));
    out.put_r_addend(static_cast<Sxword>(addend));
    pout += Types::reloc_size;
  }
}

// Asks for a symbol table index for the section that optimised local-dynamic records will name;
// relocate_relocs stops the link if it is absent. Shared output keeps those sequences and -r
// rewrites no TLS records, so neither needs it.
template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::name_tls_section_for_emitted_relocs(Output_layout* layout) {
  const Reloc_settings& options = reloc_settings();
  if (!powerpc_settings().emit_relocs || options.relocatable || options.shared) return;
  Program_segment* segment = layout->tls_segment();
  if (segment == nullptr) return;
  if (Output_section* first = segment->first_section()) first->set_needs_symtab_index();
}

namespace powerpc {

// Overwrites what the scan stored, so it must run after the scan and before relocate_relocs. A
// null record means no strategies are kept, and with lo_index 0 there is no preceding high half to
// mark.
template <int size, bool big_endian>
void mark_rewritten_toc_pair(const Relocate_info<size, big_endian>* relinfo, size_t lo_index) {
  Reloc_strategy_record* record = relinfo->relocatable_record;
  if (record == nullptr || lo_index == 0) return;
  record->set_strategy(lo_index - 1, rewrite_special);
  record->set_strategy(lo_index, rewrite_special);
}

// Instantiated for the 64-bit class alone, as the ELFv2 TOC pair does not occur in 32-bit code.
template void mark_rewritten_toc_pair(const Relocate_info<64, false>*, size_t);
template void mark_rewritten_toc_pair(const Relocate_info<64, true>*, size_t);

}  // namespace powerpc

#define QUARRY_INSTANTIATE_RELOCATABLE(size, big_endian) \
  template void Target_powerpc<size, big_endian>::name_tls_section_for_emitted_relocs(Output_layout*);

QUARRY_INSTANTIATE_RELOCATABLE(32, false)
QUARRY_INSTANTIATE_RELOCATABLE(32, true)
QUARRY_INSTANTIATE_RELOCATABLE(64, false)
QUARRY_INSTANTIATE_RELOCATABLE(64, true)
template void Target_powerpc<32, false>::scan_relocatable_relocs(const Scan_request<32, false>&,
                                                                 Reloc_strategy_record*);
template void Target_powerpc<32, true>::scan_relocatable_relocs(const Scan_request<32, true>&, Reloc_strategy_record*);
template void Target_powerpc<64, false>::scan_relocatable_relocs(const Scan_request<64, false>&,
                                                                 Reloc_strategy_record*);
template void Target_powerpc<64, true>::scan_relocatable_relocs(const Scan_request<64, true>&, Reloc_strategy_record*);
// The template bodies are in this source file, so other sources can link only against the size and
// byte-order pairs listed here.
template void Target_powerpc<32, false>::relocate_relocs(const Relocate_relocs_request<32, false>&);
template void Target_powerpc<32, true>::relocate_relocs(const Relocate_relocs_request<32, true>&);
template void Target_powerpc<64, false>::relocate_relocs(const Relocate_relocs_request<64, false>&);
template void Target_powerpc<64, true>::relocate_relocs(const Relocate_relocs_request<64, true>&);

}  // namespace quarry
