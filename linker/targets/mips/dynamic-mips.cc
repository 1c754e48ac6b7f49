// The MIPS back end's dynamic output: .rel.dyn, the scan's decisions for
// dynamic relocations, the dynamic symbol order the global GOT dictates,
// and the DT_MIPS_* entries with .rld_map.
//
// The loader of the MIPS ABI reads the GOT itself: it moves every word of
// the local area (DT_MIPS_LOCAL_GOTNO words, reserved ones included) by
// the load address, and gives global word k the value of dynamic symbol
// DT_MIPS_GOTSYM + k. A word relocation (R_MIPS_REL32) against a symbol
// finds the symbol through that word, so every symbol such a relocation
// names has one.
#include <algorithm>
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/dynobj.h"
#include "linker/input/object.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/output/segment.h"
#include "linker/symbols/string-pool.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/mips16-stubs-mips.h"
#include "linker/targets/mips/relobj-mips.h"
#include "linker/targets/mips/reloc-numbers-mips.h"
#include "linker/targets/mips/target-mips.h"

namespace quarry {

namespace {

using namespace elf;

// How many names ahead the numbering of the dynamic symbols fetches.
constexpr size_t fetch_distance = 16;

// The classes of relocation types the dynamic decisions tell apart.
enum class Reloc_class { word, got, branch, gp_relative, data };

Reloc_class reloc_class(unsigned int r_type) {
  switch (r_type) {
    case R_MIPS_32:
    case R_MIPS_REL32:
    case R_MIPS_64:
      return Reloc_class::word;
    case R_MIPS_GOT16:
    case R_MIPS_CALL16:
    case R_MIPS_GOT_DISP:
    case R_MIPS_GOT_PAGE:
    case R_MIPS_GOT_OFST:
    case R_MIPS_GOT_HI16:
    case R_MIPS_GOT_LO16:
    case R_MIPS_CALL_HI16:
    case R_MIPS_CALL_LO16:
    case R_MIPS_TLS_GD:
    case R_MIPS_TLS_LDM:
    case R_MIPS_TLS_GOTTPREL:
    case R_MIPS16_GOT16:
    case R_MIPS16_CALL16:
    case R_MIPS16_TLS_GD:
    case R_MIPS16_TLS_LDM:
    case R_MIPS16_TLS_GOTTPREL:
    case R_MICROMIPS_GOT16:
    case R_MICROMIPS_CALL16:
    case R_MICROMIPS_GOT_DISP:
    case R_MICROMIPS_GOT_PAGE:
    case R_MICROMIPS_GOT_OFST:
    case R_MICROMIPS_GOT_HI16:
    case R_MICROMIPS_GOT_LO16:
    case R_MICROMIPS_CALL_HI16:
    case R_MICROMIPS_CALL_LO16:
    case R_MICROMIPS_TLS_GD:
    case R_MICROMIPS_TLS_LDM:
    case R_MICROMIPS_TLS_GOTTPREL:
    case R_MIPS_EH:
      return Reloc_class::got;
    case R_MIPS_26:
    case R_MIPS_PC16:
    case R_MIPS_PC21_S2:
    case R_MIPS_PC26_S2:
    case R_MIPS16_26:
    case R_MICROMIPS_26_S1:
    case R_MICROMIPS_PC7_S1:
    case R_MICROMIPS_PC10_S1:
    case R_MICROMIPS_PC16_S1:
    case R_MICROMIPS_PC23_S2:
      return Reloc_class::branch;
    case R_MIPS_GPREL16:
    case R_MIPS_GPREL32:
    case R_MIPS_JALR:
    case R_MIPS16_GPREL:
    case R_MICROMIPS_GPREL16:
    case R_MICROMIPS_JALR:
      return Reloc_class::gp_relative;
    default:
      return Reloc_class::data;
  }
}

// The reference kinds of a type for the generic dynamic-relocation test.
int reference_flags(unsigned int r_type) {
  switch (r_type) {
    case R_MIPS_16:
    case R_MIPS_32:
    case R_MIPS_HI16:
    case R_MIPS_LO16:
    case R_MIPS_64:
    case R_MIPS_HIGHER:
    case R_MIPS_HIGHEST:
    case R_MIPS16_HI16:
    case R_MIPS16_LO16:
    case R_MICROMIPS_HI16:
    case R_MICROMIPS_LO16:
    case R_MICROMIPS_HIGHER:
    case R_MICROMIPS_HIGHEST:
      return ABSOLUTE_REF;
    case R_MIPS_26:
    case R_MIPS16_26:
    case R_MICROMIPS_26_S1:
      return ABSOLUTE_REF | FUNCTION_CALL;
    case R_MIPS_PC16:
    case R_MIPS_JALR:
    case R_MIPS_PC21_S2:
    case R_MIPS_PC26_S2:
    case R_MICROMIPS_JALR:
    case R_MIPS_PC32:
      return RELATIVE_REF | FUNCTION_CALL;
    default:
      break;
  }
  if (r_type >= R_MIPS_TLS_DTPMOD32 && r_type <= R_MIPS_TLS_TPREL_LO16) return TLS_REF;
  switch (r_type) {
    case R_MIPS16_TLS_GD:
    case R_MIPS16_TLS_GOTTPREL:
    case R_MICROMIPS_TLS_GD:
    case R_MICROMIPS_TLS_GOTTPREL:
    case R_MICROMIPS_TLS_TPREL_HI16:
    case R_MICROMIPS_TLS_TPREL_LO16:
      return TLS_REF;
    case R_MIPS_REL32:
    case R_MIPS_GPREL16:
    case R_MIPS_LITERAL:
    case R_MIPS_GOT16:
    case R_MIPS_CALL16:
    case R_MIPS_GPREL32:
    case R_MIPS_GOT_DISP:
    case R_MIPS_GOT_PAGE:
    case R_MIPS_GOT_OFST:
    case R_MIPS_GOT_HI16:
    case R_MIPS_GOT_LO16:
    case R_MIPS_CALL_HI16:
    case R_MIPS_CALL_LO16:
    case R_MIPS_PC18_S3:
    case R_MIPS_PC19_S2:
    case R_MIPS_PCHI16:
    case R_MIPS_PCLO16:
    case R_MIPS16_GPREL:
    case R_MIPS16_GOT16:
    case R_MIPS16_CALL16:
    case R_MICROMIPS_GOT16:
    case R_MICROMIPS_CALL16:
    case R_MICROMIPS_GOT_HI16:
    case R_MICROMIPS_GOT_LO16:
    case R_MICROMIPS_CALL_HI16:
    case R_MICROMIPS_CALL_LO16:
    case R_MIPS_EH:
      return RELATIVE_REF;
    default:
      return 0;
  }
}

bool is_call_through_got(unsigned int r_type) {
  switch (r_type) {
    case R_MIPS_CALL16:
    case R_MIPS_CALL_HI16:
    case R_MIPS_CALL_LO16:
    case R_MIPS_JALR:
    case R_MIPS16_CALL16:
    case R_MICROMIPS_CALL16:
    case R_MICROMIPS_CALL_HI16:
    case R_MICROMIPS_CALL_LO16:
    case R_MICROMIPS_JALR:
      return true;
    default:
      return false;
  }
}

// Code that a shared object cannot hold: jumps to absolute addresses and
// the high parts of absolute addresses.
bool refused_in_shared_object(unsigned int r_type, unsigned int r_sym) {
  switch (r_type) {
    case R_MIPS_26:
    case R_MIPS16_26:
    case R_MICROMIPS_26_S1:
      return true;
    case R_MIPS_HI16:
    case R_MIPS_HIGHER:
    case R_MIPS_HIGHEST:
    case R_MIPS16_HI16:
    case R_MICROMIPS_HI16:
    case R_MICROMIPS_HIGHER:
    case R_MICROMIPS_HIGHEST:
      return r_sym != 0;
    default:
      return false;
  }
}

void report_shared_refusal(const Relobj* object, unsigned int r_type, const char* symbol) {
  report_error(_("%s: relocation %u against `%s' can not be used when making a shared object; "
                 "recompile with -fPIC"),
               object->name().c_str(), r_type, symbol);
}

template <int size, bool big_endian>
bool is_pic_object(const Relobj* object) {
  return static_cast<const Mips_relobj<size, big_endian>*>(object)->is_pic();
}

bool binds_by_visibility(const Global_symbol* symbol) {
  return symbol->visibility() == STV_DEFAULT || symbol->visibility() == STV_PROTECTED;
}

}  // namespace

template <int size, bool big_endian>
Mips_output_data_reloc<size, big_endian>* Target_mips<size, big_endian>::rel_dyn_section(Output_layout* layout) {
  if (rel_dyn_ != nullptr) return rel_dyn_;
  internal_assert(layout != nullptr);
  rel_dyn_ = new Mips_output_data_reloc<size, big_endian>(reloc_settings().combreloc);
  Output_layout::note_table_grows_on_update(
      layout->place_section_data(".rel.dyn", SHT_REL, SHF_ALLOC, rel_dyn_, PLACE_DYNRELOC, false));
  // The null record sits at address 0 of data no section holds.
  auto* zero_fill = new Output_data_zero_fill(0, 1);
  zero_fill->set_address(0);
  rel_dyn_->add_null_record(zero_fill);
  return rel_dyn_;
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::scan_dynamic_global(Global_symbol_table* symtab, Output_layout* layout,
                                                        Relobj* object, unsigned int data_shndx,
                                                        Output_section* output_section, unsigned int r_type,
                                                        uint64_t r_offset, Sized_global_symbol<size>* gsym,
                                                        const Reloc_settings& options) {
  // gp's distance from the place: the link's own, whatever the output.
  auto* symbol = static_cast<Mips_global_symbol<size>*>(static_cast<Global_symbol*>(gsym));
  if (symbol->is_gp_disp) return;
  bool plt_candidate = false, dynamic_allowed = false;
  auto data_reference = [&] {
    symbol->address_taken = true;
    symbol->static_reloc_seen = true;
    plt_candidate = true;
  };
  switch (reloc_class(r_type)) {
    case Reloc_class::data:
      data_reference();
      break;
    case Reloc_class::branch:
      symbol->static_reloc_seen = true;
      plt_candidate = true;
      break;
    case Reloc_class::gp_relative:
      break;
    case Reloc_class::got:
      // The loader binds a GOT word only through a dynamic symbol.
      if (binds_by_visibility(gsym)) gsym->mark_needs_dynsym_entry();
      break;
    case Reloc_class::word: {
      const uint64_t flags = output_section->flags();
      bool as_dynamic = (flags & SHF_ALLOC) != 0;
      if (!options.shared) {
        if (symbol->is_gnu_local_gp)
          as_dynamic = false;
        else if (output_section->type() != SHT_NOBITS && (flags & SHF_WRITE) == 0)
          as_dynamic = as_dynamic && is_pic_object<size, big_endian>(object);
      }
      if (!as_dynamic) {
        data_reference();
      } else {
        dynamic_allowed = true;
        if (r_type != R_MIPS_REL32) symbol->address_taken = true;
      }
      break;
    }
  }
  // A function called only through the GOT and bound by the loader gets
  // a lazy-binding stub; any other reference needs its real address.
  if (is_call_through_got(r_type)) {
    if (!symbol->noncall_reference_seen &&
        ((gsym->is_from_dynobj() && gsym->requires_plt_entry()) || (options.shared && gsym->is_undefined()))) {
      if (stubs_ == nullptr) {
        stubs_ = new Mips_output_data_mips_stubs<size, big_endian>;
        layout->place_section_data(".MIPS.stubs", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, stubs_, PLACE_TEXT, false);
      }
      if (!gsym->has_plt_offset()) stubs_->add(gsym);
    }
  } else {
    symbol->noncall_reference_seen = true;
    // Only a symbol among the stubs has one to leave.
    if (stubs_ != nullptr && symbol->in_lazy_stubs) stubs_->remove(gsym);
  }

  // Position-dependent code reaches a shared object's function at a PLT
  // entry of the executable; a function with a lazy stub needs none.
  if (plt_candidate && gsym->requires_plt_entry()) {
    if (!symbol->in_lazy_stubs && !gsym->has_plt_offset()) plt_section(symtab, layout)->add_entry(gsym, r_type);
    if (gsym->is_from_dynobj() && !options.shared) {
      gsym->set_needs_dynsym_value();
      // The loader takes the dynamic value of a function marked so for
      // its address everywhere, so that function pointers compare equal.
      if (symbol->address_taken) {
        const unsigned char other = gsym->st_other();
        const unsigned int plt_mark = STO_MIPS_PLT;
        const unsigned int marked = is_mips16_other(other) ? (STO_MIPS16 | plt_mark) : ((other & 0xc0u) | plt_mark);
        gsym->set_nonvis(marked >> 2);
      }
    }
  }
  if ((plt_candidate || dynamic_allowed) && gsym->requires_dynamic_relocation(reference_flags(r_type))) {
    if (gsym->copy_reloc_possible()) {
      copy_relocs_.copy_or_defer_reloc(symtab, layout, gsym, object, data_shndx, output_section, r_type,
                                       static_cast<typename elf::Elf_types<size>::Addr>(r_offset), 0,
                                       rel_dyn_section(layout));
    } else if (dynamic_allowed) {
      rel_dyn_section(layout);
      if (binds_by_visibility(gsym)) gsym->mark_needs_dynsym_entry();
      deferred_rel32_.push_back({gsym, object, data_shndx, output_section, r_offset});
    } else {
      report_error(_("non-dynamic relocations refer to dynamic symbol %s"), gsym->name());
    }
  }
  if (options.shared && refused_in_shared_object(r_type, 1)) report_shared_refusal(object, r_type, gsym->name());
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::scan_dynamic_local(Output_layout* layout, Relobj* object, unsigned int data_shndx,
                                                       Output_section* output_section, unsigned int r_type,
                                                       unsigned int r_sym, uint64_t r_offset) {
  const Reloc_settings& options = reloc_settings();
  // A word that must move with the load address. In read-only data (the
  // absolute pointers of .eh_frame, for one) it is a text relocation,
  // which the layout marks with DT_TEXTREL.
  if (reloc_class(r_type) == Reloc_class::word && (options.shared || options.pie) &&
      (output_section->flags() & SHF_ALLOC) != 0)
    rel_dyn_section(layout)->append_symbolless_local_reloc_in(
        object, r_sym, R_MIPS_REL32, output_section, data_shndx,
        static_cast<typename elf::Elf_types<size>::Addr>(r_offset));
  if (options.shared && refused_in_shared_object(r_type, r_sym))
    report_shared_refusal(object, r_type, "a local symbol");
}

template <int size, bool big_endian>
bool Target_mips<size, big_endian>::data_word_bound_by_loader(const Sized_global_symbol<size>* gsym,
                                                              const Output_section* output_section) const {
  if (gsym == nullptr || link_params->doing_static_link() || output_section == nullptr ||
      (output_section->flags() & SHF_ALLOC) == 0 || gsym->has_plt_offset())
    return false;
  return !mips_resolves_locally(gsym, gsym->has_dynsym_index(), false);
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::emit_rel32(Global_symbol_table* symtab, Output_layout* layout,
                                               Global_symbol* symbol, Relobj* object, unsigned int shndx,
                                               Output_section* output_section, uint64_t place) {
  auto* rel_dyn = rel_dyn_section(layout);
  const auto offset = static_cast<typename elf::Elf_types<size>::Addr>(place);
  if (mips_resolves_locally(symbol, symtab->wants_dynsym_entry(symbol), false)) {
    rel_dyn->append_symbolless_global_reloc(symbol, R_MIPS_REL32, output_section, object, shndx, offset);
  } else {
    got_section(symtab, layout)->add_reloc_only(symbol);
    rel_dyn->append_global_reloc(symbol, R_MIPS_REL32, output_section, object, shndx, offset);
  }
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::emit_deferred_rel32(Global_symbol_table* symtab, Output_layout* layout) {
  for (const Deferred_rel32& record : deferred_rel32_) {
    // A copy or PLT entry serves the symbol's static references, and so
    // this word too.
    if (static_cast<Mips_global_symbol<size>*>(record.symbol)->static_reloc_seen) continue;
    emit_rel32(symtab, layout, record.symbol, record.object, record.shndx, record.output_section, record.offset);
  }
  deferred_rel32_.clear();
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::emit_deferred_copies(Global_symbol_table* symtab, Output_layout* layout) {
  if (!copy_relocs_.has_deferred_relocs()) return;
  for (const auto& record : copy_relocs_.deferred_relocs()) {
    // A copy made after this reference was kept serves it.
    if (!record.symbol->is_from_dynobj()) continue;
    const bool word = record.type == R_MIPS_32 || record.type == R_MIPS_REL32 || record.type == R_MIPS_64;
    if (word && !static_cast<Mips_global_symbol<size>*>(static_cast<Global_symbol*>(record.symbol))->static_reloc_seen)
      emit_rel32(symtab, layout, record.symbol, record.object, record.shndx, record.output_section, record.offset);
    else
      copy_relocs_.make_copy_reloc(symtab, layout, record.symbol, record.object, rel_dyn_section(layout));
  }
}

template <int size, bool big_endian>
Mips_output_data_plt<size, big_endian>* Target_mips<size, big_endian>::plt_section(Global_symbol_table* symtab,
                                                                                   Output_layout* layout) {
  if (plt_ != nullptr) return plt_;
  got_section(symtab, layout);
  // n64 entries load their words with ld: word alignment.
  constexpr unsigned int word = size / 8;
  got_plt_ = new Output_data_space(2 * word, word, "** GOT PLT");
  layout->place_section_data(".got.plt", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, got_plt_, PLACE_DATA, false);
  auto* rel_plt = new Mips_output_data_reloc<size, big_endian>(false);
  plt_ = new Mips_output_data_plt<size, big_endian>(got_plt_, rel_plt);
  Output_section* rel_plt_section =
      layout->place_section_data(".rel.plt", SHT_REL, SHF_ALLOC, rel_plt, PLACE_PLTRELOC, false);
  Output_section* plt =
      layout->place_section_data(".plt", SHT_PROGBITS, SHF_ALLOC | SHF_EXECINSTR, plt_, PLACE_PLT, false);
  // .rel.plt names the section its relocations belong to.
  if (rel_plt_section != nullptr && plt != nullptr) rel_plt_section->set_info_section(plt, true);
  return plt_;
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::finalize_plt(Global_symbol_table* symtab) {
  if (plt_ == nullptr) return;
  const uint32_t flags = this->processor_specific_flags();
  const uint32_t arch = flags & EF_MIPS_ARCH;
  plt_->assign_plt_offsets({.n32 = is_output_n32(),
                            .micromips = is_output_micromips(),
                            .release6 = arch == E_MIPS_ARCH_32R6 || arch == E_MIPS_ARCH_64R6});
  symtab->define_in_output_data("_PROCEDURE_LINKAGE_TABLE_", nullptr, origin_linker_other, plt_, 0, 0, STT_FUNC,
                                STB_LOCAL, STV_DEFAULT, plt_->is_plt_header_compressed() ? STO_MICROMIPS : 0, false,
                                false);
}

template <int size, bool big_endian>
bool Target_mips<size, big_endian>::plt_value(const Sized_global_symbol<size>* gsym, unsigned int r_type,
                                              uint64_t* value, bool* target_is_mips16,
                                              bool* target_is_micromips) const {
  if (plt_ == nullptr || !gsym->has_plt_offset()) return false;
  const auto* msym = static_cast<const Mips_global_symbol<size>*>(static_cast<const Global_symbol*>(gsym));
  constexpr uint32_t none = Mips_global_symbol<size>::none;
  bool redirected = false;
  if (gsym->resolves_through_plt(reference_flags(r_type)) && !msym->in_lazy_stubs) {
    redirected = true;
    if (msym->plt_entry_offset != none) {
      *value = plt_->mips_entry_address(gsym);
      *target_is_mips16 = *target_is_micromips = false;
    } else {
      *value = plt_->comp_entry_address(gsym) + 1;
      (is_output_micromips() ? *target_is_micromips : *target_is_mips16) = true;
    }
  }
  // A compressed jump stays in its mode when the function has an entry of
  // that kind too.
  if ((r_type == R_MIPS16_26 || r_type == R_MICROMIPS_26_S1) && msym->plt_entry_offset != none &&
      msym->comp_plt_entry_offset != none) {
    redirected = true;
    *value = plt_->comp_entry_address(gsym) + 1;
    *target_is_micromips = is_output_micromips();
    *target_is_mips16 = !*target_is_micromips;
  }
  return redirected;
}

template <int size, bool big_endian>
unsigned int Target_mips<size, big_endian>::do_set_dynsym_indexes(
    const std::vector<Global_symbol*>& symbols, unsigned int index, std::vector<Global_symbol*>* dynamic_symbols,
    Strtab_pool<char>* dynpool, Version_registry* versions, Global_symbol_table* symtab) {
  // The names of the symbols numbered wait and go into the pool together
  // (hashed and added on helper threads) before anything else is added to
  // it, such as a version's names: the pool's order is that of adding each
  // name as its symbol is numbered.
  std::vector<Global_symbol*> pending;
  // They were numbered one after another, up to INDEX.
  auto add_pending = [&] {
    if (pending.empty()) return;
    const unsigned int first = index - static_cast<unsigned int>(pending.size());
    add_symbol_names(pending, dynpool, symtab->dynsym_name_key_room(first, pending.size()));
    pending.clear();
  };
  // The symbols are far apart in memory: the one numbered a few steps on
  // is fetched while this one is numbered.
  auto fetch_ahead = [&](size_t position) { __builtin_prefetch(symbols[position]); };
  auto number = [&](size_t position) {
    Global_symbol* symbol = symbols[position];
    if (index == 0) internal_unreachable();
    symbol->set_dynsym_index(index++);
    dynamic_symbols->push_back(symbol);
    pending.push_back(symbol);
    // A strong reference from a regular object needs the shared object at
    // run time.
    if (symbol->is_from_dynobj() && symbol->seen_in_regular() && !symbol->ref_binding_weak())
      symbol->object()->set_is_needed();
  };
  auto record_version = [&](Global_symbol* symbol) {
    if (versions == nullptr || symbol->version() == nullptr) return;
    add_pending();
    if (symbol->is_from_dynobj() && symbol->object()->as_needed() && !symbol->object()->is_needed() &&
        !(symbol->seen_in_regular() && !symbol->ref_binding_weak()))
      symbol->clear_version();
    else
      versions->record_version(symtab, dynpool, symbol);
  };
  // Symbols without a global GOT word first, then the version
  // definitions, then the GOT's symbols in the order of their words.
  std::vector<size_t> got_positions;
  for (size_t position = 0; position < symbols.size(); ++position) {
    if (position + fetch_distance < symbols.size()) fetch_ahead(position + fetch_distance);
    Global_symbol* symbol = symbols[position];
    const auto* msym = static_cast<const Mips_global_symbol<size>*>(symbol);
    if (msym->global_got_area != Mips_global_symbol<size>::got_area_none) {
      got_positions.push_back(position);
      continue;
    }
    number(position);
    record_version(symbol);
  }
  for (size_t position : got_positions) record_version(symbols[position]);
  add_pending();
  if (versions != nullptr) index = versions->finalize(symtab, index, dynamic_symbols);
  std::stable_sort(got_positions.begin(), got_positions.end(), [&](size_t a, size_t b) {
    const auto* x = static_cast<const Mips_global_symbol<size>*>(symbols[a]);
    const auto* y = static_cast<const Mips_global_symbol<size>*>(symbols[b]);
    if (x->global_got_area != y->global_got_area) return x->global_got_area < y->global_got_area;
    return x->min_got_offset < y->min_got_offset;
  });
  const unsigned int first = index;
  std::vector<Global_symbol*> got_symbols;
  got_symbols.reserve(got_positions.size());
  for (size_t k = 0; k < got_positions.size(); ++k) {
    if (k + fetch_distance < got_positions.size()) fetch_ahead(got_positions[k + fetch_distance]);
    const size_t position = got_positions[k];
    number(position);
    got_symbols.push_back(symbols[position]);
  }
  add_pending();
  if (got_ != nullptr) {
    // Word k of the global area is the loader's for dynamic symbol
    // first + k: the two orders must be one.
    if (got_symbols != got_->global_area()) internal_unreachable();
    got_->set_first_global_dynsym(got_symbols.empty() ? Mips_output_data_got<size, big_endian>::none : first);
  }
  // The stubs' form depends on the count; their offsets are read by the
  // GOT writer, the symbol writer and relocation, so they are fixed now.
  if (stubs_ != nullptr) stubs_->set_lazy_stub_offsets(index);
  return index;
}

template <int size, bool big_endian>
uint64_t Target_mips<size, big_endian>::do_dynsym_value(const Global_symbol* symbol) const {
  const auto* msym = static_cast<const Mips_global_symbol<size>*>(symbol);
  if (msym->in_lazy_stubs && stubs_ != nullptr) return stubs_->stub_address(symbol);
  // A function whose address the executable takes is published at its
  // entry, which every module then uses as the function's address.
  if (symbol->has_plt_offset() && msym->address_taken && plt_ != nullptr) {
    if (msym->plt_entry_offset == Mips_global_symbol<size>::none) return plt_->comp_entry_address(symbol) + 1;
    return plt_->mips_entry_address(symbol);
  }
  return 0;
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::do_adjust_dynsym_entry(const Global_symbol* symbol, unsigned char* entry) {
  using Address = typename elf::Elf_types<size>::Addr;
  unsigned char* value_at = entry + (size == 64 ? 8 : 4);
  unsigned char& other = entry[size == 64 ? 5 : 13];
  const Address value = elf::read_value<big_endian, Address>(value_at);
  if (value == 0) return;
  const auto* msym = static_cast<const Mips_global_symbol<size>*>(symbol);
  if (is_mips16_other(other)) {
    // Standard code calls an exported MIPS16 function through its fn
    // stub, which the symbol then names.
    if (const Mips16_stub_section* stub = msym->fn_stub) {
      elf::write_value<big_endian>(value_at, static_cast<Address>(stub->output_address()));
      elf::write_value<big_endian>(entry + (size == 64 ? 16 : 8),
                                   static_cast<Address>(stub->object()->section_size(stub->shndx())));
    } else {
      elf::write_value<big_endian>(value_at, static_cast<Address>(value | 1));
    }
    other &= 0x0f;
  } else if (is_micromips_other(other) || (msym->in_lazy_stubs && is_output_micromips())) {
    // A lazy stub of microMIPS output is microMIPS code without the mark.
    elf::write_value<big_endian>(value_at, static_cast<Address>(value | 1));
    other ^= STO_MICROMIPS;
  }
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::define_lazy_stubs_symbol(Global_symbol_table* symtab) {
  if (stubs_ == nullptr) return;
  stubs_->set_micromips(is_output_micromips());
  symtab->define_in_output_data("_MIPS_STUBS_", nullptr, origin_linker_other, stubs_, 0, 0, STT_FUNC, STB_LOCAL,
                                STV_DEFAULT, is_output_micromips() ? STO_MICROMIPS : 0, false, false);
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::mark_lazy_stub_dynsym_values() {
  if (stubs_ == nullptr) return;
  if (got_ != nullptr) got_->set_lazy_stubs(stubs_);
  // The loader takes a defined dynamic value of an undefined function for
  // the place that binds it on the first call.
  for (Global_symbol* symbol : stubs_->symbols())
    if (symbol->is_from_dynobj()) symbol->set_needs_dynsym_value();
}

template <int size, bool big_endian>
int64_t Target_mips<size, big_endian>::do_dynamic_tag_custom_value(int64_t tag) const {
  switch (tag) {
    case DT_MIPS_BASE_ADDRESS:
      for (const Program_segment* segment : layout_->segment_list())
        if (segment->type() == PT_LOAD && (segment->flags() & PF_R) != 0)
          return static_cast<uint32_t>(segment->vaddr());
      internal_unreachable();
    case DT_MIPS_SYMTABNO: {
      const Output_section* dynsym = layout_->dynsym_section();
      if (dynsym == nullptr) internal_unreachable();
      return static_cast<uint32_t>(dynsym->data_size() / elf::Elf_sizes<size>::sym_size);
    }
    case DT_MIPS_GOTSYM: {
      const uint32_t first =
          got_ != nullptr ? got_->first_global_dynsym() : Mips_output_data_got<size, big_endian>::none;
      if (first != Mips_output_data_got<size, big_endian>::none) return first;
      return do_dynamic_tag_custom_value(DT_MIPS_SYMTABNO);
    }
    case DT_MIPS_RLD_MAP_REL: {
      // Relative to the entry itself, so a position-independent program
      // needs no relocation for it.
      const Output_data_dynamic* dynamic = layout_->dynamic_data();
      const int64_t entry = dynamic->get_entry_offset(DT_MIPS_RLD_MAP_REL);
      if (entry < 0 || rld_map_ == nullptr) internal_unreachable();
      return static_cast<uint32_t>(rld_map_->address() - (dynamic->address() + static_cast<uint64_t>(entry)));
    }
    default:
      report_error(_("Unknown dynamic tag 0x%x"), static_cast<unsigned int>(tag));
      return 0xffffffff;
  }
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::add_dynamic_tags(Global_symbol_table* symtab, Output_layout* layout) {
  layout->add_target_dynamic_tags(true, got_, plt_ != nullptr ? plt_->rel_plt() : nullptr, rel_dyn_, true, false, 0);
  Output_data_dynamic* dynamic = layout->dynamic_data();
  if (dynamic == nullptr || link_params->doing_static_link() || reloc_settings().relocatable) return;
  dynamic->add_number_entry(DT_MIPS_RLD_VERSION, 1);
  dynamic->add_number_entry(DT_MIPS_FLAGS, RHF_NOTPOT);
  dynamic->add_target_value_entry(DT_MIPS_BASE_ADDRESS);
  dynamic->add_target_value_entry(DT_MIPS_SYMTABNO);
  dynamic->add_target_value_entry(DT_MIPS_GOTSYM);
  dynamic->add_number_entry(DT_MIPS_LOCAL_GOTNO, got_ != nullptr ? got_->local_word_count() : 2);
  if (plt_ != nullptr) dynamic->add_address_entry(DT_MIPS_PLTGOT, got_plt_);
  const Reloc_settings& options = reloc_settings();
  if (options.shared) return;
  // The word where the loader leaves its debugger interface.
  auto* rld_map = new Output_data_zero_fill(8, 8);
  rld_map_ = rld_map;
  layout->place_section_data(".rld_map", SHT_PROGBITS, SHF_ALLOC | SHF_WRITE, rld_map, PLACE_DATA, false);
  Global_symbol* map = symtab->define_in_output_data("__RLD_MAP", nullptr, origin_linker_other, rld_map_, 0, 0,
                                                     STT_OBJECT, STB_GLOBAL, STV_DEFAULT, 0, false, false);
  if (map != nullptr && !map->is_forced_local()) map->mark_needs_dynsym_entry();
  if (options.pie)
    dynamic->add_target_value_entry(DT_MIPS_RLD_MAP_REL);
  else
    dynamic->add_address_entry(DT_MIPS_RLD_MAP, rld_map_);
}

#define QUARRY_INSTANTIATE_MIPS(size, big_endian)                                                                    \
  template Mips_output_data_reloc<size, big_endian>* Target_mips<size, big_endian>::rel_dyn_section(Output_layout*); \
  template void Target_mips<size, big_endian>::scan_dynamic_global(                                                  \
      Global_symbol_table*, Output_layout*, Relobj*, unsigned int, Output_section*, unsigned int, uint64_t,          \
      Sized_global_symbol<size>*, const Reloc_settings&);                                                            \
  template void Target_mips<size, big_endian>::scan_dynamic_local(                                                   \
      Output_layout*, Relobj*, unsigned int, Output_section*, unsigned int, unsigned int, uint64_t);                 \
  template bool Target_mips<size, big_endian>::data_word_bound_by_loader(const Sized_global_symbol<size>*,           \
                                                                         const Output_section*) const;               \
  template void Target_mips<size, big_endian>::emit_deferred_rel32(Global_symbol_table*, Output_layout*);            \
  template void Target_mips<size, big_endian>::emit_deferred_copies(Global_symbol_table*, Output_layout*);           \
  template void Target_mips<size, big_endian>::emit_rel32(Global_symbol_table*, Output_layout*, Global_symbol*,      \
                                                          Relobj*, unsigned int, Output_section*, uint64_t);         \
  template Mips_output_data_plt<size, big_endian>* Target_mips<size, big_endian>::plt_section(Global_symbol_table*,  \
                                                                                              Output_layout*);       \
  template void Target_mips<size, big_endian>::finalize_plt(Global_symbol_table*);                                   \
  template bool Target_mips<size, big_endian>::plt_value(const Sized_global_symbol<size>*, unsigned int, uint64_t*,  \
                                                         bool*, bool*) const;                                        \
  template unsigned int Target_mips<size, big_endian>::do_set_dynsym_indexes(                                        \
      const std::vector<Global_symbol*>&, unsigned int, std::vector<Global_symbol*>*, Strtab_pool<char>*,            \
      Version_registry*, Global_symbol_table*);                                                                      \
  template int64_t Target_mips<size, big_endian>::do_dynamic_tag_custom_value(int64_t) const;                        \
  template uint64_t Target_mips<size, big_endian>::do_dynsym_value(const Global_symbol*) const;                      \
  template void Target_mips<size, big_endian>::define_lazy_stubs_symbol(Global_symbol_table*);                       \
  template void Target_mips<size, big_endian>::mark_lazy_stub_dynsym_values();                                       \
  template void Target_mips<size, big_endian>::do_adjust_dynsym_entry(const Global_symbol*, unsigned char*);         \
  template void Target_mips<size, big_endian>::add_dynamic_tags(Global_symbol_table*, Output_layout*);
QUARRY_INSTANTIATE_MIPS(32, false)
QUARRY_INSTANTIATE_MIPS(32, true)
QUARRY_INSTANTIATE_MIPS(64, false)
QUARRY_INSTANTIATE_MIPS(64, true)
#undef QUARRY_INSTANTIATE_MIPS

}  // namespace quarry
