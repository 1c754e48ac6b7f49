// The MIPS back end, after the System V MIPS ABI and its 64-bit and n32
// supplements: one e_flags word, .MIPS.abiflags record and attribute set
// stand for all the inputs; .reginfo and .MIPS.options carry the output's
// gp. This file holds the target classes, their properties and the four
// selectors (ELF32 and ELF64 in both byte orders, each also making the NaCl
// variant), registered at the bottom.
#include "linker/targets/mips/target-mips.h"

#include <cstring>
#include <unordered_set>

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
#include "linker/targets/mips/mips16-stubs-mips.h"
#include "linker/targets/mips/relobj-mips.h"
#include "linker/targets/mips/reloc-numbers-mips.h"
#include "linker/targets/mips/sections-mips.h"
#include "linker/targets/mips/settings-mips.h"
#include "linker/targets/mips/traits-mips.h"
#include "linker/targets/select-flavours.h"

namespace quarry {

namespace {

template <int size, bool big_endian, bool nacl>
const Target_properties* mips_properties() {
  using T = mips::Mips_traits<size>;
  using N = mips::Mips_nacl_traits;
  // The symbol factory, no resolution hook, no code fill, no small or large
  // common sections, no attributes section of the processor vendor.
  static const Target_properties properties = {
      .size = size,
      .big_endian = big_endian,
      .machine = elf::EM_MIPS,
      .has_make_symbol = true,
      .default_stack_executable = true,
      .dynamic_linker = nacl ? N::dynamic_linker : T::dynamic_linker,
      .text_segment_address = nacl ? N::text_segment_address : T::text_segment_address,
      .abi_page_size = T::abi_page_size,
      .common_page_size = nacl ? N::page_size : T::common_page_size,
      .isolate_execinstr = nacl,
      .rosegment_gap = nacl ? N::rosegment_gap : 0,
      .entry_symbol_name = nacl ? N::entry_symbol : T::entry_symbol,
      .hash_entry_size = 32,
      .debug_section_type = elf::SHT_MIPS_DWARF,
  };
  return &properties;
}

}  // namespace

template <int size, bool big_endian>
Target_mips<size, big_endian>::Target_mips()
    : Sized_target<size, big_endian>(mips_properties<size, big_endian, false>()) {}

template <int size, bool big_endian>
Target_mips<size, big_endian>::Target_mips(const Target_properties* properties)
    : Sized_target<size, big_endian>(properties) {}

template <int size, bool big_endian>
Target_mips_nacl<size, big_endian>::Target_mips_nacl()
    : Target_mips<size, big_endian>(mips_properties<size, big_endian, true>()) {}

template <int size, bool big_endian>
bool Target_mips<size, big_endian>::do_symbol_defined_by_abi(const Global_symbol* symbol) const {
  const char* name = symbol->name();
  return std::strcmp(name, "__gnu_local_gp") == 0 || std::strcmp(name, "_gp_disp") == 0 ||
         std::strcmp(name, "___tls_get_addr") == 0;
}

template <int size, bool big_endian>
Object* Target_mips<size, big_endian>::do_make_elf_object(const std::string& name, Input_file* input_file, off_t offset,
                                                          const unsigned char* ehdr, int size_of_input,
                                                          bool big_endian_input) {
  // The other class keeps the generic objects; the other byte order of
  // this class never reaches here (the input layer refuses it first).
  if (size_of_input != size) return nullptr;
  internal_assert(big_endian_input == big_endian);
  return make_mips_object(name, input_file, offset, ehdr, size, big_endian);
}

template <int size, bool big_endian>
Output_section* Target_mips<size, big_endian>::do_create_output_section(const char* name, uint32_t type,
                                                                        uint64_t flags) {
  if (type == elf::SHT_MIPS_OPTIONS) return new Mips_output_section_options<size, big_endian>(name, type, flags, &gp_);
  // A stub section may leave the output once relocations are scanned: its
  // output section keeps the list of its members to take it out of.
  if (std::strncmp(name, ".mips16.fn", 10) == 0 || std::strncmp(name, ".mips16.call.", 13) == 0) {
    auto* section = new Output_section(name, type, flags);
    section->set_keeps_input_sections();
    return section;
  }
  // Code that is not PIC reaches small data from gp, which sits in the
  // GOT of a dynamic link: the small data follows the GOT.
  if (std::strcmp(name, ".sdata") == 0 || std::strcmp(name, ".sbss") == 0) {
    auto* section = new Output_section(name, type, flags);
    section->set_is_small_section();
    return section;
  }
  return nullptr;
}

template <int size, bool big_endian>
bool Target_mips<size, big_endian>::do_keep_special_section_type(unsigned int type) const {
  return type != elf::SHT_MIPS_REGINFO && type != elf::SHT_MIPS_ABIFLAGS;
}

template <int size, bool big_endian>
Global_symbol* Target_mips<size, big_endian>::make_symbol(const char* name, unsigned int, Object*, unsigned int,
                                                          uint64_t) {
  Mips_global_symbol<size>* symbol = symbols_.make();
  if (name != nullptr) {
    symbol->is_gp_disp = std::strcmp(name, "_gp_disp") == 0;
    symbol->is_gnu_local_gp = std::strcmp(name, "__gnu_local_gp") == 0;
  }
  return symbol;
}

template <int size, bool big_endian>
unsigned int Target_mips<size, big_endian>::do_reloc_info_symbol(const unsigned char* reloc) const {
  // ELF64: r_sym is the first word of the MIPS64 r_info, at byte 8.
  if constexpr (size == 64) return elf::read_value<big_endian, uint32_t>(reloc + 8);
  return elf::read_value<big_endian, uint32_t>(reloc + 4) >> 8;
}

template <int size, bool big_endian>
unsigned int Target_mips<size, big_endian>::do_reloc_info_type(const unsigned char* reloc) const {
  // ELF64: the first of the three types is the record's last byte.
  if constexpr (size == 64) return reloc[15];
  return elf::read_value<big_endian, uint32_t>(reloc + 4) & 0xff;
}

// The order is the contract: the flags merge sees every object before the
// ABI sections are made, the PLT knows its entry kinds before its symbol is
// defined, the GOT exists before the deferred word relocations add
// references to it and has all of them before it is laid out, the lazy-stub
// set is final before its symbols get dynamic values, and the generic
// dynamic entries precede the MIPS ones.
template <int size, bool big_endian>
void Target_mips<size, big_endian>::do_finalize_sections(Output_layout* layout, const Object_registry* objects,
                                                         Global_symbol_table* symtab) {
  layout_ = layout;
  const Reloc_settings& options = reloc_settings();
  const bool is_static = link_params->doing_static_link();
  const bool dynamic = !is_static && !options.relocatable;
  mark_compressed_init_fini(symtab);
  note_entry_symbol_mode(symtab);
  if (!is_static) check_hash_style();
  check_unmatched_hi16();
  merge_objects(objects, symtab);
  place_abi_sections(layout);
  finalize_plt(symtab);
  if (dynamic) got_section(symtab, layout);
  emit_deferred_copies(symtab, layout);
  // A relocatable output keeps gp-relative addends from gp 0: the final
  // link's gp is not known yet.
  if (!options.relocatable) set_gp(symtab, layout);
  // Defined after _gp, which keeps the two symbols in the order earlier
  // outputs listed them; nothing before this step reads the stubs.
  define_lazy_stubs_symbol(symtab);
  emit_deferred_rel32(symtab, layout);
  merge_gots(symtab, layout, dynamic);
  mark_lazy_stub_dynsym_values();
  select_la25_stubs(symtab, layout);
  // A static program's start-up walks an empty range of IRELATIVE
  // relocations.
  if (is_static) define_empty_static_irelative_bounds(symtab, layout, "__rel_iplt_start", "__rel_iplt_end");
  if (!options.relocatable && !layout->have_phdrs_clause()) add_null_segment(layout);
  if (dynamic) add_dynamic_tags(symtab, layout);
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::mark_compressed_init_fini(Global_symbol_table* symtab) {
  // The loader calls the load-time and unload-time functions by address:
  // compressed code is entered at its odd address.
  const Mips_settings& settings = mips_settings();
  for (const char* name : {settings.init, settings.fini}) {
    Global_symbol* symbol = name != nullptr ? symtab->find_symbol_by_name(name, nullptr) : nullptr;
    if (symbol != nullptr && (is_mips16_other(symbol->st_other()) || is_micromips_other(symbol->st_other()))) {
      auto* sized = static_cast<Sized_global_symbol<size>*>(symbol);
      sized->set_value(sized->value() | 1);
    }
  }
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::note_entry_symbol_mode(Global_symbol_table* symtab) {
  // The entry's address says the ISA mode its code starts in.
  if (const char* entry = link_params->program_entry_symbol()) {
    const Global_symbol* symbol = symtab->find_symbol_by_name(entry, nullptr);
    if (symbol != nullptr && symbol->is_defined())
      entry_symbol_is_compressed_ = is_mips16_other(symbol->st_other()) || is_micromips_other(symbol->st_other());
  }
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::check_hash_style() const {
  // The loader knows no GNU hash table on MIPS: its symbol order is the
  // GOT's.
  const char* style = mips_settings().hash_style;
  if (std::strcmp(style, "gnu") == 0 || std::strcmp(style, "both") == 0)
    report_error(_(".gnu.hash is incompatible with the MIPS ABI"));
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::check_unmatched_hi16() const {
  // A local high part whose low part never came left its page or address
  // without the low half's carry.
  if (unmatched_hi16_.load(std::memory_order_relaxed)) report_error(_("Can't find matching LO16 reloc"));
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::merge_objects(const Object_registry* objects, Global_symbol_table* symtab) {
  const bool relocatable = reloc_settings().relocatable;
  for (size_t i = 0; i < objects->number_of_relobjs(); ++i) {
    auto* object = dynamic_cast<Mips_relobj<size, big_endian>*>(objects->relobj(i));
    if (object == nullptr) continue;
    // A relocatable output keeps every stub for the final link to judge.
    if (!relocatable) discard_mips16_stub_sections(object, symtab);
    if (!object->merge_processor_specific_data()) continue;
    output_flags_.merge_object(object->merge_facts());
  }
  if (output_flags_.flags_set()) this->set_processor_specific_flags(output_flags_.flags());
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::place_abi_sections(Output_layout* layout) {
  const bool segments = !reloc_settings().relocatable && !layout->have_phdrs_clause();
  if (const Attributes_section_data* attributes = output_flags_.attributes()) {
    auto* data = new Output_attributes_section_data(attributes);
    layout->place_section_data(".gnu.attributes", elf::SHT_GNU_ATTRIBUTES, 0, data, PLACE_UNSET, false);
  }
  if (output_flags_.has_abiflags_section() && output_flags_.abiflags() != nullptr) {
    auto* data = new Mips_output_section_abiflags<big_endian>(output_flags_.abiflags());
    Output_section* section = layout->place_section_data(".MIPS.abiflags", elf::SHT_MIPS_ABIFLAGS, elf::SHF_ALLOC, data,
                                                         PLACE_NOTE_RO, false);
    if (segments && section != nullptr)
      layout->make_output_segment(elf::PT_MIPS_ABIFLAGS, elf::PF_R)->add_output_section_to_nonload(section, elf::PF_R);
  }
  // Collecting garbage may drop the code whose registers the masks name.
  if (output_flags_.has_reginfo() && !reloc_settings().gc_sections) {
    auto* data = new Mips_output_section_reginfo<size, big_endian>(&gp_, output_flags_.reginfo_masks());
    Output_section* section =
        layout->place_section_data(".reginfo", elf::SHT_MIPS_REGINFO, elf::SHF_ALLOC, data, PLACE_NOTE_RO, false);
    if (segments && section != nullptr)
      layout->make_output_segment(elf::PT_MIPS_REGINFO, elf::PF_R)->add_output_section_to_nonload(section, elf::PF_R);
  }
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::merge_gots(Global_symbol_table* symtab, Output_layout* layout, bool dynamic) {
  if (got_ == nullptr) return;
  using Got = Mips_output_data_got<size, big_endian>;
  const Reloc_settings& options = reloc_settings();
  const typename Got::Dynamic_link link = {symtab, dynamic ? rel_dyn_section(layout) : nullptr,
                                           options.shared || options.pie};
  switch (got_->lay_out(dynamic ? &link : nullptr)) {
    case Got::Layout_result::ok:
      break;
    case Got::Layout_result::too_big:
      report_error(_("%s: needs %u MIPS GOT entries, more than the %u that one GOT holds"),
                   got_->too_big_object()->name().c_str(), got_->too_big_words(), Got::words_per_got);
      break;
  }
  // The loader binds a secondary GOT's words itself: no lazy stub serves
  // them. The stubs are few and the secondary words many: each word's
  // symbol is looked up among the stubs' instead of being loaded itself.
  if (stubs_ != nullptr && !stubs_->empty()) {
    const std::unordered_set<const Global_symbol*> stubbed(stubs_->symbols().begin(), stubs_->symbols().end());
    got_->for_each_secondary_global([&](Global_symbol* symbol) {
      if (stubbed.contains(symbol)) stubs_->remove(symbol);
    });
  }
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::select_la25_stubs(Global_symbol_table* symtab, Output_layout* layout) {
  // Stubs for the PIC functions that code which is not PIC branches to.
  symtab->for_all_entries([&](Global_symbol* symbol) {
    if (!symbol->is_forwarder())
      select_la25_stub(symtab, layout, static_cast<Mips_global_symbol<size>*>(symbol), &la25_);
  });
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::add_null_segment(Output_layout* layout) {
  // The MIPS loaders expect an empty PT_NULL entry among the program
  // headers.
  layout->make_output_segment(elf::PT_NULL, 0);
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::set_gp(Global_symbol_table* symtab, Output_layout* layout) {
  if (gp_ != nullptr) internal_unreachable();
  // An absolute _gp of the user's wins; else gp sits 0x7ff0 into the
  // small data, the middle of what a signed 16-bit offset reaches.
  Global_symbol* gp = symtab->find_symbol_by_name("_gp", nullptr);
  if (gp == nullptr || gp->source() != source_constant) {
    Output_section* base = got_ != nullptr ? got_->output_section() : layout->lookup_output_section_by_name(".sdata");
    if (base != nullptr)
      gp = symtab->define_in_output_data("_gp", nullptr, origin_linker_other, base, 0x7ff0, 0, elf::STT_NOTYPE,
                                         elf::STB_LOCAL, elf::STV_DEFAULT, 0, false, false);
  }
  gp_ = gp;
}

template <int size, bool big_endian>
Mips_output_data_got<size, big_endian>* Target_mips<size, big_endian>::make_got_section(Global_symbol_table* symtab,
                                                                                        Output_layout* layout) {
  got_ = new Mips_output_data_got<size, big_endian>;
  got_->reserve_global_keys(symtab->entry_count());
  layout->place_section_data(".got", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE | elf::SHF_MIPS_GPREL, got_,
                             PLACE_DATA, false);
  symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, origin_linker_other, got_, 0, 0, elf::STT_OBJECT,
                                elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
  return got_;
}

template <int size, bool big_endian>
uint64_t Target_mips<size, big_endian>::gp_value() const {
  return mips_gp_value<size>(&gp_);
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::do_adjust_elf_header(unsigned char* view, int length) {
  internal_assert(length == elf::Elf_sizes<size>::ehdr_size);
  // Page words and jump regions keep 32 address bits.
  if (size == 64 && layout_ != nullptr) {
    for (const Program_segment* segment : layout_->segment_list())
      if (segment->type() == elf::PT_LOAD && segment->vaddr() + segment->memsz() > 0x100000000u) {
        report_error(_("MIPS addresses above 4 GiB are not supported"));
        break;
      }
  }
  const mips::Mips_abiflags* record = output_flags_.abiflags();
  const uint32_t flags = this->processor_specific_flags();
  const uint16_t type = elf::read_value<big_endian, uint16_t>(view + 16);
  // Version 3: the o32 FP64 ABIs, which need a loader that knows their
  // mode switches. Version 1: a non-PIC executable whose references to
  // shared data go through copy relocations.
  unsigned char abi_version = 0;
  if (record != nullptr && (record->fp_abi == 6 || record->fp_abi == 7))
    abi_version = 3;
  else if (type == elf::ET_EXEC && (flags & (elf::EF_MIPS_PIC | elf::EF_MIPS_CPIC)) == elf::EF_MIPS_CPIC &&
           reloc_settings().copyreloc)
    abi_version = 1;
  view[elf::EI_ABIVERSION] = abi_version;
  if (entry_symbol_is_compressed_) {
    // The entry's low bit tells the processor to start in compressed mode.
    if constexpr (size == 32)
      elf::write_value<big_endian>(view + 24, elf::read_value<big_endian, uint32_t>(view + 24) + 1);
    else
      elf::write_value<big_endian>(view + 24, elf::read_value<big_endian, uint64_t>(view + 24) + 1);
  }
}

template <int size, bool big_endian>
unsigned int Target_mips<size, big_endian>::first_plt_entry_offset() const {
  return mips::Mips_traits<size>::plt0_size;
}

template <int size, bool big_endian>
unsigned int Target_mips<size, big_endian>::plt_entry_size() const {
  return mips::Mips_traits<size>::plt_entry_size;
}

template <int size, bool big_endian>
bool Target_mips<size, big_endian>::is_output_micromips() const {
  internal_assert(this->are_processor_specific_flags_set());
  return (this->processor_specific_flags() & elf::EF_MIPS_ARCH_ASE_MICROMIPS) != 0;
}

template <int size, bool big_endian>
bool Target_mips<size, big_endian>::is_output_n32() const {
  internal_assert(this->are_processor_specific_flags_set());
  return (this->processor_specific_flags() & elf::EF_MIPS_ABI2) != 0;
}

template <int size, bool big_endian>
const char* Target_mips<size, big_endian>::do_dynamic_linker() const {
  if (size == 32 && this->are_processor_specific_flags_set() &&
      (this->processor_specific_flags() & elf::EF_MIPS_ABI2) != 0)
    return "/lib32/ld.so.1";
  return Sized_target<size, big_endian>::do_dynamic_linker();
}

template class Target_mips<32, false>;
template class Target_mips<32, true>;
template class Target_mips<64, false>;
template class Target_mips<64, true>;
template class Target_mips_nacl<32, false>;
template class Target_mips_nacl<32, true>;
template class Target_mips_nacl<64, false>;
template class Target_mips_nacl<64, true>;

namespace {

// The plain selector of one class and byte order: its format name filters
// the generic lookup; for ELF32 the n32 spelling of its emulation is the
// emulation's alias.
template <int size, bool big_endian>
class Target_selector_mips : public Target_selector {
 public:
  Target_selector_mips() : Target_selector(elf::EM_MIPS, size, big_endian, own_zuk_name, emulation, n32_emulation) {}

  const char* zuk_name() const { return this->format_name(); }
  bool owns_zuk_name(const char* name) const { return std::strcmp(name, zuk_name()) == 0; }
  void note_zuk_name(Target*, const char*) const {}
  // MIPS outputs keep OS ABI 0 whatever their inputs say.
  void note_osabi(Target*, int) const {}

 protected:
  Target* do_create_target() override { return new Target_mips<size, big_endian>; }
  const char* do_target_zuk_name(const Target* target) const override {
    return target == instantiated_target() ? zuk_name() : nullptr;
  }

  // Recognitions come from parallel read tasks. A real mutex: selectors
  // outlive every link of the process.
  Lock_wrapper lock_{Lock_kind::mutex};

 private:
  static constexpr const char* own_zuk_name = size == 32 ? (big_endian ? "elf32-tradbigmips" : "elf32-tradlittlemips")
                                                         : (big_endian ? "elf64-tradbigmips" : "elf64-tradlittlemips");
  static constexpr const char* emulation =
      size == 32 ? (big_endian ? "elf32btsmip" : "elf32ltsmip") : (big_endian ? "elf64btsmip" : "elf64ltsmip");
  static constexpr const char* n32_emulation =
      size == 32 ? (big_endian ? "elf32btsmipn32" : "elf32ltsmipn32") : nullptr;
};

template <int size, bool big_endian>
class Target_selector_mips_nacl
    : public Target_selector_nacl<Target_selector_mips<size, big_endian>, Target_mips_nacl<size, big_endian>> {
  using Nacl_base = Target_selector_nacl<Target_selector_mips<size, big_endian>, Target_mips_nacl<size, big_endian>>;

 public:
  Target_selector_mips_nacl()
      : Nacl_base(mips::Mips_nacl_traits::arch_name, mips::Mips_nacl_traits::zuk_name,
                  mips::Mips_nacl_traits::emulation) {}
};

// Each selector goes to the head of the global list, so a walk meets these
// in the reverse order: 64-bit little-endian first.
Target_selector_mips_nacl<32, true> selector_32_big;
Target_selector_mips_nacl<32, false> selector_32_little;
Target_selector_mips_nacl<64, true> selector_64_big;
Target_selector_mips_nacl<64, false> selector_64_little;

}  // namespace

}  // namespace quarry
