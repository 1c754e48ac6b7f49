// The PowerPC back end, after the 32-bit PowerPC ELF ABI and the 64-bit
// PowerPC ELF ABIs (version 1 with function descriptors, version 2 with
// local entry points): relocations are always RELA; the 64-bit TOC base is
// the GOT's output section + 0x8000, with the input .toc sections in the
// same output section; thread-local storage follows TLS variant I with the
// thread pointer 0x7000 past the start of the static block. This file holds
// the target class, its properties, the linker-defined symbols, the section
// finalisation and the four selectors, registered at the bottom.
#include "linker/targets/powerpc/target-powerpc.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/input/sized-relobj.h"
#include "linker/relocs/static-irelative.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/powerpc/relobj-powerpc.h"
#include "linker/targets/powerpc/reloc-values-powerpc.h"
#include "linker/targets/powerpc/settings-powerpc.h"
#include "linker/targets/powerpc/traits-powerpc.h"

namespace quarry {

namespace {

template <int size, bool big_endian>
const Target_properties* powerpc_properties() {
  using T = powerpc::Powerpc_traits<size>;
  // No symbol factory of its own and no code fill; no small or large
  // common sections, no attributes section of its own.
  static const Target_properties properties = {
      .size = size,
      .big_endian = big_endian,
      .machine = size == 64 ? elf::EM_PPC64 : elf::EM_PPC,
      .default_stack_executable = size == 32,
      .dynamic_linker = T::dynamic_linker,
      .text_segment_address = T::text_segment_address,
      .abi_page_size = T::abi_page_size,
      .common_page_size = T::common_page_size,
      .entry_symbol_name = T::entry_symbol,
      .hash_entry_size = 32,
  };
  return &properties;
}

}  // namespace

template <int size, bool big_endian>
Target_powerpc<size, big_endian>::Target_powerpc()
    : Rela_relocatable_target<size, big_endian>(powerpc_properties<size, big_endian>()) {}

template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::note_abi_version(const std::string& name, unsigned int bits) {
  bits &= elf::EF_PPC64_ABI;
  if (bits == 0) return;
  // Input reading runs on several threads; the read, compare and store of
  // the output's bits is one step.
  Hold_lock hold(abi_lock_);
  const uint32_t flags = this->processor_specific_flags();
  const unsigned int output = flags & elf::EF_PPC64_ABI;
  if (output == 0) {
    this->set_processor_specific_flags((flags & ~uint32_t{elf::EF_PPC64_ABI}) | bits);
    return;
  }
  if (output != bits)
    report_error(_("%s: ABI version %d is not compatible with ABI version %d output"), name.c_str(),
                 static_cast<int>(bits), static_cast<int>(output));
}

template <int size, bool big_endian>
Object* Target_powerpc<size, big_endian>::do_make_elf_object(const std::string& name, Input_file* input_file,
                                                             off_t offset, const unsigned char* ehdr, int, bool) {
  elf::Ehdr<size, big_endian> header(ehdr);
  if (header.get_e_type() == elf::ET_DYN) {
    auto object = std::make_unique<Powerpc_dynobj<size, big_endian>>(name, input_file, offset, ehdr, this);
    object->complete_setup();
    return object.release();
  }
  if (header.get_e_type() != elf::ET_REL) return nullptr;
  // Held until set up: a message deferred out of the setup frees it.
  // The object merges its ABI version when its symbols are added.
  auto object = std::make_unique<Powerpc_relobj<size, big_endian>>(name, input_file, offset, ehdr, this);
  object->complete_setup();
  return object.release();
}

template <int size, bool big_endian>
const char* Target_powerpc<size, big_endian>::do_target_output_section_name(const Relobj*, const char* name,
                                                                            size_t* length) const {
  if (size == 64 && std::strcmp(name, ".toc") == 0) {
    *length = 4;
    return ".got";
  }
  return nullptr;
}

template <int size, bool big_endian>
Output_section* Target_powerpc<size, big_endian>::do_create_output_section(const char* name, uint32_t type,
                                                                           uint64_t flags) {
  if (size != 64 || std::strcmp(name, ".got") != 0) return nullptr;
  auto* section = new Output_section(name, type, flags);
  section->set_keeps_input_sections();
  return section;
}

template <int size, bool big_endian>
bool Target_powerpc<size, big_endian>::do_symbol_defined_by_abi(const Global_symbol* symbol) const {
  return std::strcmp(symbol->name(), "__tls_get_addr") == 0;
}

template <int size, bool big_endian>
Output_data_got_powerpc<size, big_endian>* Target_powerpc<size, big_endian>::got_section(Global_symbol_table* symtab,
                                                                                         Output_layout* layout) {
  if (got_ != nullptr) return got_;
  if (symtab == nullptr || layout == nullptr) internal_unreachable();
  got_ = new Got(symtab, layout);
  layout->place_section_data(".got", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE, got_, PLACE_DATA, false);
  // The 64-bit header is entry 0, before anything the scan adds.
  if (size == 64) got_->place_header_if_due(1);
  return got_;
}

template <int size, bool big_endian>
uint64_t Target_powerpc<size, big_endian>::toc_base() const {
  if (got_ == nullptr || got_->output_section() == nullptr) return powerpc::toc_bias;
  return got_->output_section()->address() + powerpc::toc_bias;
}

template <int size, bool big_endian>
unsigned int Target_powerpc<size, big_endian>::tlsld_got_offset(Global_symbol_table* symtab, Output_layout* layout,
                                                                Sized_relobj_file<size, big_endian>* object) {
  if (tlsld_got_offset_ != 0xffffffffu) return tlsld_got_offset_;
  if (symtab == nullptr || layout == nullptr || object == nullptr) internal_unreachable();
  Reloc_section* rela_dyn = rela_dyn_section(layout);
  Got* got = got_section(symtab, layout);
  unsigned int offset = got->add_constant_entry_pair(0, 0);
  // The module of the output itself, named by the null local symbol.
  rela_dyn->append_local_reloc(object, 0, elf::R_PPC_DTPMOD32, static_cast<Output_data*>(got),
                               static_cast<Address>(offset));
  tlsld_got_offset_ = offset;
  return offset;
}

template <int size, bool big_endian>
Output_data_plt_powerpc<size, big_endian>* Target_powerpc<size, big_endian>::plt_section(Global_symbol_table* symtab,
                                                                                         Output_layout* layout) {
  if (plt_ != nullptr) return plt_;
  got_section(symtab, layout);
  if (glink_ == nullptr) {
    glink_ = new Output_data_glink<size, big_endian>(this);
    layout->place_section_data(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, glink_, PLACE_TEXT,
                               false);
    if (reloc_settings().ld_generated_unwind_info) glink_->add_eh_frame_for_glink(layout);
  }
  rela_dyn_section(layout);
  rela_plt_ = new Reloc_section(false);
  Output_section* rela_plt =
      layout->place_section_data(".rela.plt", elf::SHT_RELA, elf::SHF_ALLOC, rela_plt_, PLACE_PLTRELOC, false);
  plt_ = new Plt(this, rela_plt_, false);
  // A 64-bit PLT has no file contents: the dynamic linker fills it.
  Output_section* plt = layout->place_section_data(".plt", size == 32 ? elf::SHT_PROGBITS : elf::SHT_NOBITS,
                                                   elf::SHF_ALLOC | elf::SHF_WRITE, plt_,
                                                   size == 32 ? PLACE_SMALL_DATA : PLACE_SMALL_BSS, false);
  if (rela_plt != nullptr && plt != nullptr) rela_plt->set_info_section(plt, true);
  return plt_;
}

template <int size, bool big_endian>
Output_data_plt_powerpc<size, big_endian>* Target_powerpc<size, big_endian>::iplt_section(Global_symbol_table* symtab,
                                                                                          Output_layout* layout) {
  if (iplt_ != nullptr) return iplt_;
  plt_section(symtab, layout);
  // The IRELATIVE relocations follow .rela.dyn's, and the entries the PLT's.
  iplt_ = new Plt(this, dynamic_relocs_.irelative_section(layout), true);
  if (Output_section* section = plt_->output_section()) section->append_section_data(iplt_);
  return iplt_;
}

namespace {

// An IFUNC that the output itself defines and binds takes the IPLT.
bool takes_iplt(const Global_symbol* symbol) {
  return symbol->type() == elf::STT_GNU_IFUNC && !symbol->is_undefined() && !symbol->is_from_dynobj() &&
         !symbol->is_preemptible();
}

}  // namespace

template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::add_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                                     Global_symbol* symbol) {
  (takes_iplt(symbol) ? iplt_section(symtab, layout) : plt_section(symtab, layout))->add_entry(symbol);
}

template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::add_local_iplt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                                            Relobj* object, unsigned int symndx) {
  iplt_section(symtab, layout)->add_local_entry(object, symndx);
}

template <int size, bool big_endian>
uint64_t Target_powerpc<size, big_endian>::plt_entry_address(const Global_symbol* symbol) const {
  if (!symbol->has_plt_offset()) internal_unreachable();
  const Plt* table = takes_iplt(symbol) ? iplt_ : plt_;
  if (table == nullptr) internal_unreachable();
  return table->address() + symbol->plt_offset();
}

template <int size, bool big_endian>
uint64_t Target_powerpc<size, big_endian>::local_plt_entry_address(const Relobj* object, unsigned int symndx) const {
  const auto* sized = static_cast<const Sized_relobj_file<size, big_endian>*>(object);
  if (iplt_ == nullptr || !sized->local_has_plt_offset(symndx)) internal_unreachable();
  return iplt_->address() + sized->local_plt_offset(symndx);
}

template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::add_global_entry_stub(Global_symbol_table* symtab, Output_layout* layout,
                                                             const Global_symbol* symbol) {
  plt_section(symtab, layout);
  glink_->add_entry_stub(symbol);
}

template <int size, bool big_endian>
uint64_t Target_powerpc<size, big_endian>::got2_address(const Relobj* object) const {
  const auto* ppc = static_cast<const Powerpc_relobj<size, big_endian>*>(object);
  const unsigned int got2 = ppc->special_section_index();
  // A damaged object may have no .got2, or none that reached the output
  // (collected when nothing else referred to it).
  const Output_section* section = got2 != 0 ? ppc->do_output_section(got2) : nullptr;
  const uint64_t offset = got2 != 0 ? ppc->do_output_section_offset(got2) : ~uint64_t{0};
  if (section == nullptr || offset == ~uint64_t{0}) {
    ppc->error(_("PLT call relative to .got2, but the object's .got2 section is not in the output"));
    return 0;
  }
  return section->address() + offset;
}

template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::number_object(Powerpc_relobj<size, big_endian>* object) {
  if (object->object_id() == 0xffffffffu) object->set_object_id(next_object_id_++);
}

template <int size, bool big_endian>
uint64_t Target_powerpc<size, big_endian>::do_plt_address_for_global(const Global_symbol* symbol) const {
  if (size == 64) {
    const int64_t offset = glink_ != nullptr ? glink_->global_entry_stub_offset(symbol) : -1;
    if (!elfv2() || offset < 0) internal_unreachable();
    return glink_->global_entry_address() + static_cast<uint64_t>(offset);
  }
  return canonical_stub_address(Stubs::plt_call_key(symbol, nullptr, 0, 0, 0));
}

// A 32-bit fixed-address program's canonical address of a function reached
// through the PLT is its plt-call stub in the first table; one made for a
// position-independent reference may stand in another.
template <int size, bool big_endian>
uint64_t Target_powerpc<size, big_endian>::canonical_stub_address(const typename Stubs::Plt_call_key& key) const {
  for (const Stubs* table : stub_table_list_)
    if (const auto* slot = table->find_plt_call_stub(key)) return table->stub_area_address() + slot->offset;
  internal_unreachable();
}

template <int size, bool big_endian>
uint64_t Target_powerpc<size, big_endian>::do_plt_address_for_local(const Relobj* object, unsigned int symndx) const {
  if (size == 64) internal_unreachable();
  return canonical_stub_address(Stubs::plt_call_key(nullptr, object, symndx, 0, 0));
}

template <int size, bool big_endian>
uint64_t Target_powerpc<size, big_endian>::do_dynsym_value(const Global_symbol* symbol) const {
  return do_plt_address_for_global(symbol);
}

template <int size, bool big_endian>
unsigned int Target_powerpc<size, big_endian>::plt_entry_count() const {
  return plt_ != nullptr ? plt_->entry_count() : 0;
}

template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::do_define_target_symbols(Global_symbol_table* symtab, Output_layout* layout) {
  auto undefined = [&](const char* name) {
    Global_symbol* symbol = symtab->find_symbol_by_name(name, nullptr);
    return symbol != nullptr && symbol->is_undefined();
  };
  if (size == 64) {
    if (undefined(".TOC."))
      symtab->define_in_output_data(".TOC.", nullptr, origin_predefined, got_section(symtab, layout), powerpc::toc_bias,
                                    0, elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
    return;
  }
  // Making the GOT's header moves _GLOBAL_OFFSET_TABLE_ onto it.
  if (undefined("_GLOBAL_OFFSET_TABLE_"))
    symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, origin_predefined, got_section(symtab, layout), 0,
                                  0, elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
  if (undefined("_SDA_BASE_")) {
    auto* sdata = new Output_data_space(0, 4, "** sdata");
    Output_section* section = layout->place_section_data(".sdata", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE,
                                                         sdata, PLACE_SMALL_DATA, false);
    symtab->define_in_output_data("_SDA_BASE_", nullptr, origin_predefined,
                                  section != nullptr ? static_cast<Output_data*>(section) : sdata, 0x8000, 0,
                                  elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
  }
}

namespace {

// The TOC sort's ranks: the linker's GOT data first, so that the header's
// TOC base equals .TOC.; then the .toc sections that the objects reach by
// 16-bit offsets; then the rest.
template <int size, bool big_endian>
int toc_rank(const Input_section& member) {
  if (!member.is_input_section()) return 0;
  const auto* object = static_cast<const Powerpc_relobj<size, big_endian>*>(member.relobj());
  return object->uses_small_toc_relocs() ? 1 : 2;
}

}  // namespace

template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::do_finalize_sections(Output_layout* layout, const Object_registry*,
                                                            Global_symbol_table* symtab) {
  const Reloc_settings& options = reloc_settings();
  name_tls_section_for_emitted_relocs(layout);
  if (link_params->doing_static_link()) {
    if (iplt_ != nullptr) {
      // The start-up code applies the IRELATIVE relocations between these.
      define_static_irelative_bounds(symtab, iplt_->relocs(), "__rela_iplt_start", "__rela_iplt_end");
    } else {
      for (const char* name : {"__rela_iplt_start", "__rela_iplt_end"})
        symtab->define_as_constant(name, nullptr, origin_predefined, 0, 0, elf::STT_NOTYPE, elf::STB_GLOBAL,
                                   elf::STV_HIDDEN, 0, true, false);
    }
  }
  if (size == 64) drop_discarded_descriptor_symbols(symtab);
  if (size == 64 && !options.relocatable) {
    save_res_ = new Output_data_save_res<big_endian>();
    for (const powerpc::Save_restore_family& family : powerpc::save_restore_families())
      save_res_->define_family(symtab, family);
    layout->place_section_data(".text", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, save_res_, PLACE_TEXT,
                               false);
    Got* got = got_section(symtab, layout);
    Output_section* section = got->output_section();
    if (powerpc_settings().toc_sort && section != nullptr && section->input_sections().size() >= 2)
      section->rank_input_sections(toc_rank<size, big_endian>);
    // Made now, while the layout takes new sections; empty until a pass
    // finds a far destination.
    if (!branch_records_.empty()) create_branch_table_section(layout);
  }
  if (layout->dynamic_data() != nullptr) {
    layout->add_target_dynamic_tags(false, plt_, plt_ != nullptr ? rela_plt_ : nullptr, dynamic_relocs_.made_section(),
                                    true, size == 32, dynamic_relocs_.relative_count());
    // The dynamic linker finds the lazy resolver 32 bytes before the
    // first branch-table slot.
    if (size == 64 && glink_ != nullptr) {
      if (!glink_->size_is_final()) glink_->set_final_data_size();
      layout->dynamic_data()->add_address_plus_offset_entry(elf::DT_PPC64_GLINK, glink_, 32);
    }
    // Its value waits for the stubs: whether one calls a localentry:0
    // function without saving r2.
    if (size == 64 && localentry0_calls_ok_) layout->dynamic_data()->add_target_value_entry(elf::DT_PPC64_OPT);
    if (size == 32 && got_ != nullptr) {
      if (!got_->size_is_final()) got_->set_final_data_size();
      layout->dynamic_data()->add_address_plus_offset_entry(elf::DT_PPC_GOT, got_, got_->header_offset());
    }
  }
  dynamic_relocs_.emit_deferred_copies(layout);
}

template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::do_function_descriptor_location(Object* object, unsigned int* shndx,
                                                                       uint64_t* offset) const {
  if (size != 64 || object == nullptr || *shndx == 0 || object->as_pluginobj() != nullptr ||
      object->is_incremental_object())
    return;
  unsigned int code_shndx;
  uint64_t code_offset;
  if (object->is_dynamic()) {
    // A shared object's site is an address: the descriptor's entry
    // address stands for it.
    const auto* dynobj = dynamic_cast<const Powerpc_dynobj<size, big_endian>*>(object);
    if (dynobj == nullptr || dynobj->opd_shndx() != *shndx || !dynobj->get_opd_ent(*offset, &code_shndx, &code_offset))
      return;
    *shndx = code_shndx;
    *offset = code_offset;
    return;
  }
  const auto* relobj = static_cast<const Powerpc_relobj<size, big_endian>*>(object);
  if (relobj->opd_shndx() != *shndx) return;
  // A place the reading of .opd found no descriptor at (damaged input)
  // stays as it is.
  // Code at a reserved index (absolute code) lies in no section.
  if (!relobj->get_opd_ent(*offset, &code_shndx, &code_offset) || code_shndx >= relobj->shnum()) return;
  *shndx = code_shndx;
  *offset = code_offset;
}

template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::do_plt_fde_location(const Output_data* plt, unsigned char* oview,
                                                           uint64_t* address, uint64_t* length) const {
  if (plt != nullptr && plt == glink_) glink_->fde_location(oview, address, length);
}

// A global symbol of a descriptor the scan dropped (its code went with a
// discarded group) names nothing: it becomes undefined and stays out of the
// output symbol table.
template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::drop_discarded_descriptor_symbols(Global_symbol_table* symtab) {
  symtab->for_all_entries([](Global_symbol* symbol) {
    if (symbol->has_symtab_index() || symbol->source() != source_object || !symbol->seen_in_real_elf()) return;
    Object* object = symbol->object();
    if (object == nullptr || object->is_dynamic() || object->as_pluginobj() != nullptr ||
        object->is_incremental_object())
      return;
    auto* relobj = static_cast<Powerpc_relobj<size, big_endian>*>(object);
    bool is_ordinary;
    const unsigned int shndx = symbol->shndx(&is_ordinary);
    if (relobj->opd_shndx() == 0 || !is_ordinary || shndx != relobj->opd_shndx()) return;
    if (!relobj->get_opd_discard(static_cast<Sized_global_symbol<size>*>(symbol)->value())) return;
    symbol->mark_undefined();
    symbol->set_visibility(elf::STV_DEFAULT);
    symbol->set_defined_in_discarded_section();
    symbol->set_symtab_index(0xffffffffu);
  });
}

namespace {

// The bias of GOT word GOT_INDEX among a TLS symbol's entries, which
// OFFSET_OF gives by kind (false: none of that kind): the TP-relative one
// is biased by the thread-pointer offset, the others by the DTP offset.
template <int size, class Offset_of>
int64_t tls_word_bias(unsigned int got_index, Offset_of offset_of) {
  constexpr unsigned int word = size / 8;
  for (unsigned int kind : {got_tls_pair, got_dtp_offset, got_tp_offset}) {
    unsigned int offset;
    if (!offset_of(kind, &offset)) continue;
    if (kind == got_tls_pair) offset += word;
    if (offset == got_index * word)
      return kind == got_tp_offset ? -static_cast<int64_t>(powerpc::tp_offset)
                                   : -static_cast<int64_t>(powerpc::dtp_offset);
  }
  internal_unreachable();
}

}  // namespace

template <int size, bool big_endian>
int64_t Target_powerpc<size, big_endian>::do_tls_offset_for_local(const Relobj* object, unsigned int symndx,
                                                                  unsigned int got_index) const {
  if (!object->do_local_is_tls(symndx)) internal_unreachable();
  return tls_word_bias<size>(got_index, [&](unsigned int kind, unsigned int* offset) {
    if (!object->do_local_got_offset_exists(symndx, kind, 0)) return false;
    *offset = object->local_got_offset(symndx, kind, 0);
    return true;
  });
}

template <int size, bool big_endian>
int64_t Target_powerpc<size, big_endian>::do_tls_offset_for_global(Global_symbol* symbol,
                                                                   unsigned int got_index) const {
  if (symbol->type() != elf::STT_TLS) internal_unreachable();
  return tls_word_bias<size>(got_index, [&](unsigned int kind, unsigned int* offset) {
    if (!symbol->has_got_offset(kind)) return false;
    *offset = symbol->got_offset(kind);
    return true;
  });
}

template <int size, bool big_endian>
unsigned int Target_powerpc<size, big_endian>::got_entry_count() const {
  if (got_ == nullptr) return 0;
  return static_cast<unsigned int>(got_->data_size() / (size / 8));
}

template <int size, bool big_endian>
unsigned int Target_powerpc<size, big_endian>::first_plt_entry_offset() const {
  return powerpc::plt_header_size(size, elfv2());
}

template <int size, bool big_endian>
unsigned int Target_powerpc<size, big_endian>::plt_entry_size() const {
  return powerpc::plt_entry_size(size, elfv2());
}

template class Target_powerpc<32, false>;
template class Target_powerpc<32, true>;
template class Target_powerpc<64, false>;
template class Target_powerpc<64, true>;

namespace {

template <int size, bool big_endian>
using Target_selector_powerpc =
    Plain_target_selector<Target_powerpc<size, big_endian>, size == 64 ? elf::EM_PPC64 : elf::EM_PPC, size, big_endian>;

// Each selector goes to the head of the global list, so a walk meets these
// in the reverse order: 64-bit little-endian first. The 32-bit ones also
// answer to the Linux emulation names that compiler drivers pass.
Target_selector_powerpc<32, true> selector_32_big("elf32-powerpc", "elf32ppc", "elf32ppclinux");
Target_selector_powerpc<32, false> selector_32_little("elf32-powerpcle", "elf32lppc", "elf32lppclinux");
Target_selector_powerpc<64, true> selector_64_big("elf64-powerpc", "elf64ppc");
Target_selector_powerpc<64, false> selector_64_little("elf64-powerpcle", "elf64lppc");

}  // namespace

}  // namespace quarry
