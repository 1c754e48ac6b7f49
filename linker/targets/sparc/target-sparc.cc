// The SPARC back end, after the SPARC psABI and its 64-bit supplement:
// relocations are always RELA; the PLT has no GOT words of its own, the
// dynamic linker rewrites each entry when it binds it; _GLOBAL_OFFSET_TABLE_
// is the start of .got, which has no reserved entry; thread-local storage
// follows TLS variant II, the thread pointer (%g7) at the end of the static
// TLS block. 64-bit objects declare the application registers they use with
// STT_REGISTER symbols. This file holds the target class, its properties,
// the header merge, the register symbols and the two selectors, registered
// at the bottom.
#include "linker/targets/sparc/target-sparc.h"

#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/relocs/static-irelative.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/sparc/reloc-numbers-sparc.h"
#include "linker/targets/sparc/reloc-types-sparc.h"

namespace quarry {

namespace {

template <int size>
const Target_properties* sparc_properties() {
  using T = sparc::Sparc_traits<size>;
  // No code fill and no resolution hook; the 64-bit target makes the
  // symbols itself, to keep register declarations out of the table.
  static const Target_properties properties = {
      .size = size,
      .big_endian = true,
      .machine = size == 64 ? elf::EM_SPARCV9 : elf::EM_SPARC,
      .has_make_symbol = size == 64,
      .default_stack_executable = true,
      .dynamic_linker = T::dynamic_linker,
      .text_segment_address = T::text_segment_address,
      .abi_page_size = T::abi_page_size,
      .common_page_size = T::common_page_size,
      .entry_symbol_name = T::entry_symbol,
      .hash_entry_size = 32,
  };
  return &properties;
}

// The register numbers of the four declaration records.
constexpr int register_numbers[4] = {2, 3, 6, 7};

const char* register_name_for_messages(const char* name) { return name[0] == '\0' ? "#scratch" : name; }

}  // namespace

template <int size>
Target_sparc<size>::Target_sparc()
    : Rela_relocatable_target<size, true>(sparc_properties<size>()),
      output_machine_(static_cast<uint16_t>(sparc_properties<size>()->machine)) {}

template <int size>
bool Target_sparc<size>::do_symbol_defined_by_abi(const Global_symbol* symbol) const {
  return std::strcmp(symbol->name(), "___tls_get_addr") == 0;
}

template <int size>
void Target_sparc<size>::merge_header(const std::string& name, uint16_t machine, uint32_t flags) {
  Hold_lock hold(header_lock_);
  if (machine == elf::EM_SPARC32PLUS) output_machine_ = elf::EM_SPARC32PLUS;
  if (!flags_set_) {
    output_flags_ = flags;
    flags_set_ = true;
  } else {
    uint32_t merged = output_flags_ | (flags & elf::EF_SPARC_EXT_MASK);
    // The strongest memory model wins: TSO over PSO over RMO.
    const uint32_t ours = merged & elf::EF_SPARCV9_MM;
    const uint32_t theirs = flags & elf::EF_SPARCV9_MM;
    if (ours != theirs) {
      uint32_t model = ours;
      if (theirs == elf::EF_SPARCV9_TSO)
        model = elf::EF_SPARCV9_TSO;
      else if (theirs == elf::EF_SPARCV9_PSO && ours == elf::EF_SPARCV9_RMO)
        model = elf::EF_SPARCV9_PSO;
      merged = (merged & ~elf::EF_SPARCV9_MM) | model;
    }
    output_flags_ = merged;
  }
  if ((flags & elf::EF_SPARC_LEDATA) != 0) report_error(_("%s: little endian elf flag set on BE object"), name.c_str());
}

template <int size>
Object* Target_sparc<size>::do_make_elf_object(const std::string& name, Input_file*, off_t, const unsigned char* ehdr,
                                               int, bool) {
  // The header has been checked to be whole.
  const uint16_t machine = elf::read_value<true, uint16_t>(ehdr + 18);
  const uint32_t flags = elf::read_value<true, uint32_t>(ehdr + (size == 64 ? 48 : 36));
  merge_header(name, machine, flags);
  return nullptr;
}

template <int size>
void Target_sparc<size>::do_adjust_elf_header(unsigned char* view, int length) {
  internal_assert(length == (size == 32 ? 52 : 64));
  elf::write_value<true>(view + 18, output_machine_);
  elf::write_value<true>(view + (size == 64 ? 48 : 36), output_flags_);
  Sized_target<size, true>::do_adjust_elf_header(view, length);
}

template <int size>
Global_symbol* Target_sparc<size>::make_symbol(const char* name, unsigned int type, Object* object, unsigned int shndx,
                                               uint64_t value) {
  if constexpr (size == 64) {
    if (type == elf::STT_SPARC_REGISTER && object != nullptr) {
      // A shared object's declarations bind nothing in this output.
      if (object->is_dynamic()) return nullptr;
      int record;
      switch (value) {
        case 2:
          record = 0;
          break;
        case 3:
          record = 1;
          break;
        case 6:
          record = 2;
          break;
        case 7:
          record = 3;
          break;
        default:
          report_error(_("%s: only registers %%g[2367] can be declared using STT_REGISTER"), object->name().c_str());
          return nullptr;
      }
      Hold_lock hold(register_lock_);
      Register_declaration& declared = registers_[record];
      if (declared.name == nullptr) {
        declared.name = name;
        declared.shndx = shndx;
        declared.object = object;
      } else if (std::strcmp(declared.name, name) != 0) {
        report_error(_("%s: register %%g%d declared as '%s'; previously declared as '%s' in %s"),
                     object->name().c_str(), static_cast<int>(value), register_name_for_messages(name),
                     register_name_for_messages(declared.name), declared.object->name().c_str());
      }
      return nullptr;
    }
  }
  return new Sized_global_symbol<size>();
}

template <int size>
void Target_sparc<size>::emit_register_symbols(Global_symbol_table* symtab, Output_layout* layout) {
  for (int i = 0; i < 4; ++i) {
    const Register_declaration& declared = registers_[i];
    if (declared.name == nullptr) continue;
    register_symbols_.push_back(std::make_unique<Sized_global_symbol<size>>());
    Sized_global_symbol<size>* symbol = register_symbols_.back().get();
    const int number = register_numbers[i];
    const auto value = static_cast<typename elf::Elf_types<size>::Addr>(number);
    // An initialised register is defined (absolute); a scratch use is not.
    if (declared.shndx != 0)
      symbol->init_constant(declared.name, nullptr, value, 0, elf::STT_SPARC_REGISTER, elf::STB_GLOBAL,
                            elf::STV_DEFAULT, 0, false);
    else
      symbol->init_undefined(declared.name, nullptr, value, elf::STT_SPARC_REGISTER, elf::STB_GLOBAL, elf::STV_DEFAULT,
                             0);
    symtab->add_target_global_symbol(symbol);
    layout->add_constant_dynamic_tag(elf::DT_SPARC_REGISTER, static_cast<uint32_t>(number));
  }
}

template <int size>
void Target_sparc<size>::do_finalize_sections(Output_layout* layout, const Object_registry*,
                                              Global_symbol_table* symtab) {
  if (plt_ != nullptr) plt_->emit_ifunc_relocs();
  const Reloc_section* plt_relocs = plt_ != nullptr ? plt_->rela_plt() : nullptr;
  layout->add_target_dynamic_tags(false, plt_, plt_relocs, dynamic_relocs_.made_section(), true, true,
                                  dynamic_relocs_.relative_count());
  // Relocations against shared-object data that no copy served become
  // dynamic relocations now that every reference has been seen.
  dynamic_relocs_.finish_scan(symtab, layout, plt_ != nullptr && plt_->has_ifunc_section());
  if constexpr (size == 64) emit_register_symbols(symtab, layout);
}

template <int size>
uint64_t Target_sparc<size>::do_dynsym_value(const Global_symbol* symbol) const {
  internal_assert(symbol->is_from_dynobj() && symbol->has_plt_offset());
  return plt_section()->address_for_global(symbol);
}

template <int size>
uint64_t Target_sparc<size>::do_plt_address_for_global(const Global_symbol* symbol) const {
  return plt_section()->address_for_global(symbol);
}

template <int size>
uint64_t Target_sparc<size>::do_plt_address_for_local(const Relobj* object, unsigned int symndx) const {
  return plt_section()->address_for_local(object, symndx);
}

template <int size>
unsigned int Target_sparc<size>::got_entry_count() const {
  if (got_ == nullptr) return 0;
  internal_assert(got_->size_is_final());
  return static_cast<unsigned int>(got_->data_size() / (size / 8));
}

template <int size>
unsigned int Target_sparc<size>::plt_entry_count() const {
  return plt_ == nullptr ? 0 : plt_->count() + plt_->ifunc_count();
}

template <int size>
Tls_relaxation_kind Target_sparc<size>::optimize_tls_reloc(bool is_final, unsigned int type) const {
  return sparc::optimize_tls_reloc(reloc_settings().shared, is_final, type);
}

template <int size>
typename Target_sparc<size>::Plt* Target_sparc<size>::plt_section() const {
  internal_assert(plt_ != nullptr);
  return plt_;
}

template <int size>
typename Target_sparc<size>::Got* Target_sparc<size>::got_section(Global_symbol_table* symtab, Output_layout* layout) {
  if (got_ != nullptr) return got_;
  internal_assert(symtab != nullptr && layout != nullptr);
  got_ = new Got();
  layout->place_section_data(".got", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE, got_, PLACE_RELRO, true);
  symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, origin_linker_other, got_, 0, 0, elf::STT_OBJECT,
                                elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
  return got_;
}

template <int size>
void Target_sparc<size>::make_plt_section(Global_symbol_table* symtab, Output_layout* layout) {
  if (plt_ != nullptr) return;
  got_section(symtab, layout);
  rela_dyn_section(layout);
  plt_ = new Plt(layout);
  // The dynamic linker writes the entries as it binds them: the table
  // lives with the data, after the part made read-only.
  Output_section* plt = layout->place_section_data(
      ".plt", elf::SHT_PROGBITS, elf::SHF_WRITE | elf::SHF_ALLOC | elf::SHF_EXECINSTR, plt_, PLACE_DATA_FIRST, false);
  // .rela.plt names the section its relocations belong to.
  Output_section* rela_plt = plt_->rela_plt()->do_owning_section();
  if (rela_plt != nullptr && plt != nullptr) rela_plt->set_info_section(plt, true);
  symtab->define_in_output_data("_PROCEDURE_LINKAGE_TABLE_", nullptr, origin_linker_other, plt_, 0, 0, elf::STT_OBJECT,
                                elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
}

template <int size>
void Target_sparc<size>::make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol) {
  if (symbol->has_plt_offset()) return;
  make_plt_section(symtab, layout);
  plt_->add_entry(symtab, layout, symbol);
}

template <int size>
void Target_sparc<size>::make_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                                    Sized_relobj_file<size, true>* object, unsigned int symndx) {
  if (object->local_has_plt_offset(symndx)) return;
  make_plt_section(symtab, layout);
  object->set_local_plt_offset(symndx, plt_->add_local_ifunc_entry(symtab, layout, object, symndx));
}

template <int size>
Global_symbol* Target_sparc<size>::tls_get_addr_sym(Global_symbol_table* symtab, Output_layout* layout) {
  if (!tls_get_addr_looked_up_) {
    tls_get_addr_looked_up_ = true;
    tls_get_addr_ = symtab->find_symbol_by_name("__tls_get_addr", nullptr);
  }
  // Nothing names it: the call's own relocation reports it undefined.
  if (tls_get_addr_ == nullptr) return nullptr;
  make_plt_entry(symtab, layout, tls_get_addr_);
  return tls_get_addr_;
}

template class Target_sparc<32>;
template class Target_sparc<64>;

namespace {

// Machine 0: the selector takes every machine of its size and byte order
// to its filter, since one size serves two machine numbers.
template <int size>
class Target_selector_sparc : public Target_selector {
 public:
  Target_selector_sparc()
      : Target_selector(0, size, true, size == 64 ? "elf64-sparc" : "elf32-sparc",
                        size == 64 ? "elf64_sparc" : "elf32_sparc") {}

 protected:
  Target* do_create_target() override { return new Target_sparc<size>; }
  Target* do_match_elf_header(Input_file*, off_t, int machine, int, int) override {
    const bool ours =
        size == 64 ? machine == elf::EM_SPARCV9 : machine == elf::EM_SPARC || machine == elf::EM_SPARC32PLUS;
    return ours ? this->obtain_target() : nullptr;
  }
};

Target_selector_sparc<32> selector_sparc32;
Target_selector_sparc<64> selector_sparc64;

}  // namespace

}  // namespace quarry
