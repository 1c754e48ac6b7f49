// The ARM back end, after the ELF ABI for the ARM architecture: REL
// relocations with their addends in the relocated fields, ARM and Thumb
// code told apart by bit 0 of a function's address, a lazily bound PLT
// through .got.plt, TLS variant I with a two-word TCB before the block,
// and the build attributes every object carries merged into the output's.
// This file holds the target classes and their properties, the small
// answers of the target interface, the header flags and the section
// finalisation, and the selectors of both byte orders, registered at the
// bottom.
#include "linker/targets/arm/target-arm.h"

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
#include "linker/output/segment.h"
#include "linker/relocs/static-irelative.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/arm/attributes-arm.h"
#include "linker/targets/arm/plt-arm.h"
#include "linker/targets/arm/relobj-arm.h"
#include "linker/targets/arm/reloc-types-arm.h"
#include "linker/targets/arm/settings-arm.h"
#include "linker/targets/arm/stub-arm.h"
#include "linker/targets/select-flavours.h"
#include "linker/targets/tls-layout.h"

namespace quarry {

namespace {

template <bool big_endian, bool nacl>
const Target_properties* arm_properties() {
  using T = arm::Arm_traits;
  using N = arm::Arm_nacl_traits;
  // No symbol factory or resolution hook, no code fill, no small or large
  // common sections.
  static const Target_properties properties = {
      .size = 32,
      .big_endian = big_endian,
      .machine = elf::EM_ARM,
      .default_stack_executable = true,
      .dynamic_linker = nacl ? N::dynamic_linker : T::dynamic_linker,
      .text_segment_address = nacl ? N::text_segment_address : T::text_segment_address,
      .abi_page_size = nacl ? N::page_size : T::page_size,
      .common_page_size = nacl ? N::page_size : T::page_size,
      .isolate_execinstr = nacl,
      .rosegment_gap = nacl ? N::rosegment_gap : 0,
      .attributes_section = T::attributes_section,
      .attributes_vendor = T::attributes_vendor,
      .entry_symbol_name = T::entry_symbol,
      .hash_entry_size = 32,
  };
  return &properties;
}

}  // namespace

template <bool big_endian>
Target_arm<big_endian>::Target_arm() : Sized_target<32, big_endian>(arm_properties<big_endian, false>()) {}

template <bool big_endian>
Target_arm<big_endian>::Target_arm(const Target_properties* properties) : Sized_target<32, big_endian>(properties) {}

template <bool big_endian>
Target_arm<big_endian>::~Target_arm() = default;

template <bool big_endian>
Target_arm_nacl<big_endian>::Target_arm_nacl() : Target_arm<big_endian>(arm_properties<big_endian, true>()) {}

template <bool big_endian>
void Target_arm<big_endian>::do_select_as_default_target() {
  arm::arm_reloc_property_index();
  const Arm_settings& options = arm_settings();
  if (options.target1_rel) {
    if (options.target1_abs)
      report_error(_("Cannot use both --target1-abs and --target1-rel."));
    else
      target1_type_ = elf::R_ARM_REL32;
  }
  if (options.target2 != nullptr) {
    if (std::strcmp(options.target2, "rel") == 0)
      target2_type_ = elf::R_ARM_REL32;
    else if (std::strcmp(options.target2, "abs") == 0)
      target2_type_ = elf::R_ARM_ABS32;
    else if (std::strcmp(options.target2, "got-rel") == 0)
      target2_type_ = elf::R_ARM_GOT_PREL;
    else
      internal_unreachable();
  }
}

template <bool big_endian>
unsigned int Target_arm<big_endian>::reloc_field_size(unsigned int r_type, const Relobj* object) const {
  const Target& current = link_params->target();
  internal_assert(current.machine_code() == elf::EM_ARM && current.is_big_endian() == big_endian);
  const unsigned int type = effective_type(r_type);
  const arm::Arm_reloc_property_index& table = arm::arm_reloc_property_index();
  if (const arm::Arm_reloc_property* row = table.get_implemented_static_reloc_property(type))
    return static_cast<unsigned int>(row->size_bytes);
  report_error(_("%s: unexpected %s in object file"), object->name().c_str(),
               table.reloc_name_in_error_message(type).c_str());
  return 0;
}

template <bool big_endian>
Object* Target_arm<big_endian>::do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                                                   const unsigned char* ehdr, int size, bool big_endian_input) {
  internal_assert(size == 32 && big_endian_input == big_endian);
  return make_arm_object(name, input_file, offset, ehdr, big_endian);
}

template <bool big_endian>
Output_section* Target_arm<big_endian>::do_create_output_section(const char* name, uint32_t type, uint64_t flags) {
  if (type != elf::SHT_ARM_EXIDX) return nullptr;
  auto* section = new Output_section(name, type, flags | elf::SHF_LINK_ORDER);
  section->set_keeps_input_sections();
  return section;
}

template <bool big_endian>
bool Target_arm<big_endian>::do_relaxation_wanted() const {
  return !reloc_settings().relocatable;
}

template <bool big_endian>
bool Target_arm<big_endian>::do_symbol_defined_by_abi(const Global_symbol* symbol) const {
  return std::strcmp(symbol->name(), "__tls_get_addr") == 0;
}

template <bool big_endian>
bool Target_arm<big_endian>::do_section_may_hold_code_pointers(const char* name) const {
  // Unwind tables and virtual tables name functions without taking their
  // address in a way the program could compare.
  static const char* const prefixes[] = {".ARM.exidx",   ".ARM.extab",        ".rodata._ZTV", ".data.rel.ro._ZTV",
                                         ".rodata._ZTC", ".data.rel.ro._ZTC", ".eh_frame"};
  for (const char* prefix : prefixes)
    if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) return false;
  return true;
}

template <bool big_endian>
int Target_arm<big_endian>::do_attribute_arg_type(int tag) const {
  return arm::attribute_arg_type(tag);
}

template <bool big_endian>
int Target_arm<big_endian>::do_attribute_write_order(int position) const {
  return arm::attribute_write_order(position);
}

template <bool big_endian>
uint64_t Target_arm<big_endian>::do_dynsym_value(const Global_symbol* symbol) const {
  internal_assert(symbol->is_from_dynobj() && symbol->has_plt_offset());
  return do_plt_address_for_global(symbol);
}

template <bool big_endian>
uint64_t Target_arm<big_endian>::do_plt_address_for_global(const Global_symbol* symbol) const {
  return plt_section()->address_for_global(symbol);
}

template <bool big_endian>
uint64_t Target_arm<big_endian>::do_plt_address_for_local(const Relobj* object, unsigned int symndx) const {
  return plt_section()->address_for_local(object, symndx);
}

template <bool big_endian>
void Target_arm<big_endian>::do_define_target_symbols(Global_symbol_table* symtab, Output_layout* layout) {
  Output_section* exidx = layout->lookup_output_section_by_name(".ARM.exidx");
  if (exidx != nullptr) {
    symtab->define_in_output_data("__exidx_start", nullptr, origin_linker_other, exidx, 0, 0, elf::STT_NOTYPE,
                                  elf::STB_GLOBAL, elf::STV_HIDDEN, 0, false, true);
    symtab->define_in_output_data("__exidx_end", nullptr, origin_linker_other, exidx, 0, 0, elf::STT_NOTYPE,
                                  elf::STB_GLOBAL, elf::STV_HIDDEN, 0, true, true);
  } else {
    symtab->define_as_constant("__exidx_start", nullptr, origin_linker_other, 0, 0, elf::STT_OBJECT, elf::STB_GLOBAL,
                               elf::STV_HIDDEN, 0, true, false);
    symtab->define_as_constant("__exidx_end", nullptr, origin_linker_other, 0, 0, elf::STT_OBJECT, elf::STB_GLOBAL,
                               elf::STV_HIDDEN, 0, true, false);
  }
}

template <bool big_endian>
uint32_t Target_arm<big_endian>::cpu_arch() const {
  if (output_attributes_ == nullptr) return 0;
  const Attribute_value* arch =
      output_attributes_->vendor(Vendor_object_attributes::processor).attribute_for_tag(arm::tag_cpu_arch);
  return arch != nullptr ? arch->integer : 0;
}

template <bool big_endian>
uint32_t Target_arm<big_endian>::cpu_arch_profile() const {
  if (output_attributes_ == nullptr) return 0;
  const Attribute_value* profile =
      output_attributes_->vendor(Vendor_object_attributes::processor).attribute_for_tag(arm::tag_cpu_arch_profile);
  return profile != nullptr ? profile->integer : 0;
}

template <bool big_endian>
arm::Branch_arch Target_arm<big_endian>::branch_arch() const {
  const Reloc_settings& options = reloc_settings();
  return {cpu_arch(), cpu_arch_profile(), arm_settings().fix_arm1176,
          arm_settings().pic_veneer || options.shared || options.pie};
}

template <bool big_endian>
void Target_arm<big_endian>::merge_header_flags(const char* name, uint32_t flags) {
  if (!this->are_processor_specific_flags_set()) {
    // Only the EABI version carries over; a zero word leaves it open.
    if (flags != 0) this->set_processor_specific_flags(flags & elf::EF_ARM_EABIMASK);
    return;
  }
  arm::check_eabi_version(name, flags, this->processor_specific_flags(), arm_settings().warn_mismatch);
}

template <bool big_endian>
void Target_arm<big_endian>::merge_input_attributes(const char* name, const Attributes_section_data* input) {
  if (input == nullptr) return;
  if (output_attributes_ == nullptr) {
    output_attributes_ = std::make_unique<Attributes_section_data>(*input);
    arm::start_output_attributes(output_attributes_.get(), name);
    return;
  }
  arm::merge_attributes(output_attributes_.get(), name, *input, arm_settings().warn_mismatch);
}

template <bool big_endian>
void Target_arm<big_endian>::do_finalize_sections(Output_layout* layout, const Object_registry* objects,
                                                  Global_symbol_table* symtab) {
  bool merged = false;
  for (size_t i = 0; i < objects->number_of_relobjs(); ++i) {
    auto* object = dynamic_cast<Arm_relobj<big_endian>*>(objects->relobj(i));
    if (object == nullptr || !object->contributes_attributes()) continue;
    merge_header_flags(object->name().c_str(), object->elf_header_flags());
    merge_input_attributes(object->name().c_str(), object->input_attributes());
    merged = true;
  }
  for (size_t i = 0; i < objects->number_of_dynobjs(); ++i) {
    auto* object = dynamic_cast<Arm_dynobj<big_endian>*>(objects->dynobj(i));
    if (object == nullptr) continue;
    merge_header_flags(object->name().c_str(), object->elf_header_flags());
    merge_input_attributes(object->name().c_str(), object->input_attributes());
    merged = true;
  }
  if (output_attributes_ == nullptr) output_attributes_ = std::make_unique<Attributes_section_data>(nullptr, 0);
  // The erratum is the ARMv7-A cores' (an unset profile counts as A);
  // either option form decides by itself.
  {
    const Arm_settings& settings = arm_settings();
    const uint32_t profile = cpu_arch_profile();
    fix_cortex_a8_on_ =
        settings.fix_cortex_a8_given ? settings.fix_cortex_a8 : cpu_arch() == 10 && (profile == 'A' || profile == 0);
  }

  const Reloc_settings& options = reloc_settings();
  // Before ARMv4T there is no BX to branch to a veneer's target with.
  if (arm_settings().v4bx_fix == 2 && cpu_arch() <= 1)
    report_error(
        _("unable to provide V4BX reloc interworking fix up; the target profile does "
          "not support BX instruction"));

  const Reloc_section* plt_relocs = plt_ != nullptr ? plt_->rel_plt() : nullptr;
  layout->add_target_dynamic_tags(true, got_plt_, plt_relocs, dynamic_relocs_.made_section(), true, false,
                                  dynamic_relocs_.relative_count());

  // Relocations against shared-object data that no copy served become
  // dynamic relocations now that every reference has been seen. A static
  // program's start-up code walks its IRELATIVE relocations between two
  // bounds, made with the PLT's when it has any.
  dynamic_relocs_.finish_scan(symtab, layout, plt_ != nullptr && plt_->has_irelative_section());

  // The unwinder finds the index table through its own segment. A table
  // whose inputs were not allocated (damaged flags, warned about as they
  // were read) is loaded by no segment, so none points at it.
  Output_section* exidx = layout->lookup_output_section_by_name(".ARM.exidx");
  if (!options.relocatable && exidx != nullptr && exidx->type() == elf::SHT_ARM_EXIDX &&
      (exidx->flags() & elf::SHF_ALLOC) != 0 && !layout->have_phdrs_clause()) {
    internal_assert(layout->lookup_segment_by_type_and_flags(elf::PT_ARM_EXIDX, 0, 0) == nullptr);
    Program_segment* segment = layout->make_output_segment(elf::PT_ARM_EXIDX, elf::PF_R);
    segment->add_output_section_to_nonload(exidx, elf::PF_R);
  }

  if (merged) {
    auto* data = new Output_attributes_section_data(output_attributes_.get());
    layout->place_section_data(".ARM.attributes", elf::SHT_ARM_ATTRIBUTES, 0, data, PLACE_UNSET, false);
  }

  // Each index section is linked to the code its first entries cover; the
  // relaxation passes of a final link set the link of the first one, in
  // the order of the code.
  bool first_exidx = !options.relocatable;
  for (Output_section* section : layout->section_list()) {
    if (section->type() != elf::SHT_ARM_EXIDX) continue;
    if (first_exidx) {
      first_exidx = false;
      continue;
    }
    if (section->input_sections().empty()) continue;
    const Input_section& first = section->input_sections().front();
    if (!first.is_input_section()) continue;
    auto* object = dynamic_cast<Arm_relobj<big_endian>*>(first.relobj());
    if (object == nullptr) continue;
    const unsigned int link = object->exidx_text_section(first.shndx());
    if (link == 0) continue;
    Output_section* text = object->do_output_section(link);
    if (text != nullptr) section->set_link_section(text);
  }
}

template <bool big_endian>
void Target_arm<big_endian>::do_adjust_elf_header(unsigned char* view, int length) {
  internal_assert(length == elf::Elf_sizes<32>::ehdr_size);
  uint32_t flags = this->processor_specific_flags();
  // A pre-EABI object's header names the ARM OS ABI instead.
  view[elf::EI_OSABI] = (flags & elf::EF_ARM_EABIMASK) == 0 ? elf::ELFOSABI_ARM : 0;
  view[elf::EI_ABIVERSION] = 0;
  if (arm_settings().be8) {
    if (!big_endian) report_error(_("BE8 images only valid in big-endian mode."));
    flags |= elf::EF_ARM_BE8;
  }
  const uint16_t type = elf::read_value<big_endian, uint16_t>(view + 16);
  if ((flags & elf::EF_ARM_EABIMASK) == 0x05000000 && (type == elf::ET_EXEC || type == elf::ET_DYN)) {
    const Attribute_value* vfp_args =
        output_attributes_ != nullptr
            ? output_attributes_->vendor(Vendor_object_attributes::processor).attribute_for_tag(arm::tag_abi_vfp_args)
            : nullptr;
    flags |= vfp_args != nullptr && vfp_args->integer == 1 ? elf::EF_ARM_ABI_FLOAT_HARD : elf::EF_ARM_ABI_FLOAT_SOFT;
  }
  this->set_processor_specific_flags(flags);
  elf::write_value<big_endian>(view + 36, flags);
}

template <bool big_endian>
uint32_t Target_arm<big_endian>::tls_tcb_size(Program_segment* tls) const {
  return static_cast<uint32_t>(tcb_aligned_size(arm::Arm_traits::tcb_size, tls->maximum_alignment()));
}

template <bool big_endian>
unsigned int Target_arm<big_endian>::got_entry_count() const {
  if (got_ == nullptr) return 0;
  return static_cast<unsigned int>(got_->data_size() / 4);
}

template <bool big_endian>
unsigned int Target_arm<big_endian>::plt_entry_count() const {
  return plt_ == nullptr ? 0 : plt_->count() + plt_->irelative_count();
}

template <bool big_endian>
unsigned int Target_arm<big_endian>::first_plt_entry_offset() const {
  return plt_ == nullptr ? 0 : plt_->first_entry_size();
}

template <bool big_endian>
unsigned int Target_arm<big_endian>::plt_entry_size() const {
  return plt_ == nullptr ? 0 : plt_->entry_size();
}

template <bool big_endian>
Output_data_space* Target_arm<big_endian>::got_plt_section() const {
  internal_assert(got_plt_ != nullptr);
  return got_plt_;
}

template <bool big_endian>
typename Target_arm<big_endian>::Plt* Target_arm<big_endian>::plt_section() const {
  internal_assert(plt_ != nullptr);
  return plt_;
}

template <bool big_endian>
typename Target_arm<big_endian>::Got* Target_arm<big_endian>::got_section(Global_symbol_table* symtab,
                                                                          Output_layout* layout) {
  if (got_ != nullptr) return got_;
  internal_assert(symtab != nullptr && layout != nullptr);
  // With -z now nothing of it is written at run time.
  const bool relro = reloc_settings().now;
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  const int order = relro ? PLACE_RELRO_LAST : PLACE_DATA;
  got_ = new Got(symtab, layout);
  layout->place_section_data(".got", elf::SHT_PROGBITS, flags, got_, order, relro);
  // The PLT part follows the GOT proper in the same section, its three
  // reserved words first; the IRELATIVE part must start where it ends.
  got_plt_ = new Output_data_space(4, "** GOT PLT");
  layout->place_section_data(".got", elf::SHT_PROGBITS, flags, got_plt_, order, relro);
  got_plt_->set_current_data_size(arm::Arm_traits::gotplt_reserved_bytes);
  got_irelative_ = new Output_data_space(4, "** GOT IRELATIVE PLT");
  layout->place_section_data(".got", elf::SHT_PROGBITS, flags, got_irelative_, order, relro);
  symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, origin_linker_other, got_plt_, 0, 0, elf::STT_OBJECT,
                                elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
  return got_;
}

template <bool big_endian>
typename Target_arm<big_endian>::Plt* Target_arm<big_endian>::do_make_data_plt(Output_layout* layout, Got*,
                                                                               Output_data_space* got_plt,
                                                                               Output_data_space* got_irelative) {
  const arm::Plt_form form = arm_settings().long_plt ? arm::Plt_form::long_entries : arm::Plt_form::short_entries;
  return new Plt(layout, form, got_plt, got_irelative);
}

template <bool big_endian>
typename Target_arm<big_endian>::Plt* Target_arm_nacl<big_endian>::do_make_data_plt(
    Output_layout* layout, typename Target_arm<big_endian>::Got*, Output_data_space* got_plt,
    Output_data_space* got_irelative) {
  return new typename Target_arm<big_endian>::Plt(layout, arm::Plt_form::nacl, got_plt, got_irelative);
}

template <bool big_endian>
void Target_arm<big_endian>::make_plt_section(Global_symbol_table* symtab, Output_layout* layout) {
  Got* got = got_section(symtab, layout);
  // The IRELATIVE relocations of the PLT go in .rel.dyn, behind the others.
  rel_dyn_section(layout);
  plt_ = do_make_data_plt(layout, got, got_plt_, got_irelative_);
  Output_section* plt = layout->place_section_data(".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, plt_,
                                                   PLACE_PLT, false);
  Output_section* rel_plt = plt_->rel_plt_section();
  if (rel_plt != nullptr && plt != nullptr) rel_plt->set_info_section(plt, true);
}

template <bool big_endian>
void Target_arm<big_endian>::make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol) {
  if (symbol->has_plt_offset()) return;
  if (plt_ == nullptr) make_plt_section(symtab, layout);
  plt_->add_entry(symtab, layout, symbol);
}

template <bool big_endian>
void Target_arm<big_endian>::make_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                                        Sized_relobj_file<32, big_endian>* object,
                                                        unsigned int symndx) {
  if (object->local_has_plt_offset(symndx)) return;
  if (plt_ == nullptr) make_plt_section(symtab, layout);
  object->set_local_plt_offset(symndx, plt_->add_local_ifunc_entry(symtab, layout, object, symndx));
}

template class Target_arm<false>;
template class Target_arm<true>;
template class Target_arm_nacl<false>;
template class Target_arm_nacl<true>;

namespace {

// One selector per byte order answers for both flavours: the NaCl ABI note
// in an input asks for the NaCl target. The flavour is decided once, by the
// recognition that creates the target; the name printed for the output is
// read off the target made, so later recognitions change neither.
template <bool big_endian>
class Target_selector_arm : public Target_selector {
 public:
  // The Linux EABI emulation is the name compiler drivers pass.
  Target_selector_arm()
      : Target_selector(elf::EM_ARM, 32, big_endian, nullptr, big_endian ? "armelfb" : "armelf",
                        big_endian ? "armelfb_linux_eabi" : "armelf_linux_eabi") {}

 protected:
  static constexpr const char* zuk_name = big_endian ? "elf32-bigarm" : "elf32-littlearm";
  static constexpr const char* nacl_zuk_name = big_endian ? "elf32-bigarm-nacl" : "elf32-littlearm-nacl";
  static constexpr const char* nacl_emulation = big_endian ? "armelfb_nacl" : "armelf_nacl";

  Target* do_create_target() override {
    if (create_nacl_) return new Target_arm_nacl<big_endian>;
    return new Target_arm<big_endian>;
  }
  Target* do_match_elf_header(Input_file* input_file, off_t offset, int, int, int) override {
    const bool nacl = input_file != nullptr && input_has_nacl_note(input_file, offset, 32, big_endian, "arm");
    Hold_lock hold(lock_);
    return obtain_flavour(nacl);
  }
  Target* do_recognize_by_zuk_name(const char* name) override {
    const bool nacl = std::strcmp(name, nacl_zuk_name) == 0;
    if (!nacl && std::strcmp(name, zuk_name) != 0) return nullptr;
    Hold_lock hold(lock_);
    return obtain_flavour(nacl);
  }
  void do_supported_zuk_names(std::vector<const char*>* names) override {
    names->push_back(zuk_name);
    names->push_back(nacl_zuk_name);
  }
  void do_supported_emulations(std::vector<const char*>* names) override {
    Target_selector::do_supported_emulations(names);
    names->push_back(nacl_emulation);
  }
  const char* do_target_zuk_name(const Target* target) const override {
    if (target != instantiated_target()) return nullptr;
    return dynamic_cast<const Target_arm_nacl<big_endian>*>(target) != nullptr ? nacl_zuk_name : zuk_name;
  }

 private:
  // Called with the lock held.
  Target* obtain_flavour(bool nacl) {
    if (instantiated_target() == nullptr) create_nacl_ = nacl;
    return obtain_target();
  }

  // Recognitions come from parallel read tasks. A real mutex: selectors
  // outlive every link of the process.
  Lock_wrapper lock_{Lock_kind::mutex};
  bool create_nacl_ = false;
};

// Each registers at the head of the list: the big-endian one is met first.
Target_selector_arm<false> selector_arm_little;
Target_selector_arm<true> selector_arm_big;

}  // namespace

}  // namespace quarry
