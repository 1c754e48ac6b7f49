// The x86-64 back end, after the System V AMD64 psABI and its x32 variant:
// relocations are always RELA; the PLT calls through .got.plt words that
// the dynamic linker fills lazily, with _GLOBAL_OFFSET_TABLE_ at the start
// of .got.plt and .got addressed backwards from it; thread-local storage
// follows TLS variant II, the thread pointer (%fs:0) at the end of the
// static TLS block. This file holds the target classes, their properties,
// code fill, the split-stack prologue rewrite and the four selectors
// (x86-64 and x32, each with its FreeBSD and NaCl flavours), registered at
// the bottom.
#include "linker/targets/x86-64/target-x86-64.h"

#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target-select.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/output/segment.h"
#include "linker/relocs/replay-reloc.h"
#include "linker/relocs/static-irelative.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/select-flavours.h"
#include "linker/targets/x86-64/reloc-numbers-x86-64.h"
#include "linker/targets/x86-64/reloc-types-x86-64.h"
#include "linker/targets/x86-64/settings-x86-64.h"
#include "linker/targets/x86-common/got-x86.h"
#include "linker/targets/x86-common/target-x86.h"

namespace quarry {

namespace {

template <int size, bool nacl>
const Target_properties* x86_64_properties() {
  using T = x86_64::X86_64_traits<size>;
  using N = x86_64::X86_64_nacl_traits<size>;
  // No symbol factory or resolution hook of its own; no small common
  // section, no attributes section. The large model's common symbols have
  // a section index and their output sections a flag of their own.
  static const Target_properties properties = [] {
    Target_properties shared =
        x86::target_properties<T, N>(size, elf::EM_X86_64, nacl, T::abi_page_size, T::common_page_size);
    shared.large_common_shndx = elf::SHN_X86_64_LCOMMON;
    shared.large_common_section_flags = elf::SHF_X86_64_LARGE;
    return shared;
  }();
  return &properties;
}

}  // namespace

std::string x86_64_code_fill(size_t length) {
  // The longest no-op of each length: fewer instructions decode faster.
  static const char* const nops[16] = {
      "",
      "\x90",
      "\x66\x90",
      "\x0f\x1f\x00",
      "\x0f\x1f\x40\x00",
      "\x0f\x1f\x44\x00\x00",
      "\x66\x0f\x1f\x44\x00\x00",
      "\x0f\x1f\x80\x00\x00\x00\x00",
      "\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x66\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x66\x66\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00",
      "\x66\x66\x66\x66\x66\x66\x2e\x0f\x1f\x84\x00\x00\x00\x00\x00",
  };
  return x86_code_fill(length, nops);
}

template <int size>
Target_x86_64<size>::Target_x86_64()
    : Update_hooks<Target_x86_64<size>, Rela_relocatable_target<size, false>, size>(x86_64_properties<size, false>()) {}

template <int size>
Target_x86_64<size>::Target_x86_64(const Target_properties* properties)
    : Update_hooks<Target_x86_64<size>, Rela_relocatable_target<size, false>, size>(properties) {}

template <int size>
Target_x86_64_nacl<size>::Target_x86_64_nacl() : Target_x86_64<size>(x86_64_properties<size, true>()) {}

template <int size>
void Target_x86_64<size>::do_note_new_output_section(Output_section* section) {
  if ((section->flags() & elf::SHF_X86_64_LARGE) != 0) section->set_is_large_section();
}

template <int size>
std::string Target_x86_64<size>::do_code_fill(size_t length) const {
  return x86_64_code_fill(length);
}

template <int size>
bool Target_x86_64<size>::do_symbol_defined_by_abi(const Global_symbol* symbol) const {
  return std::strcmp(symbol->name(), "__tls_get_addr") == 0;
}

template <int size>
void Target_x86_64<size>::do_finalize_sections(Output_layout* layout, const Object_registry*,
                                               Global_symbol_table* symtab) {
  const Reloc_section* plt_relocs = plt_ != nullptr ? plt_->jump_slot_relocs() : nullptr;
  // An update makes the PLT's relocations even where the previous output
  // had none; left empty they need no tags, for which the previous
  // output's .dynamic has no room.
  if (plt_relocs != nullptr && layout->incremental_base() != nullptr && plt_relocs->current_data_size() == 0)
    plt_relocs = nullptr;
  layout->add_target_dynamic_tags(false, got_plt_, plt_relocs, dynamic_relocs_.made_section(), true, false,
                                  dynamic_relocs_.relative_count());

  // The lazy TLS descriptor entry and the .got word its resolver goes in,
  // for the dynamic linker.
  if (layout->dynamic_data() != nullptr && plt_ != nullptr && plt_->output_section() != nullptr &&
      plt_->has_tlsdesc_entry()) {
    got_->set_final_data_size();
    internal_assert(got_->size_is_final());
    layout->dynamic_data()->add_address_plus_offset_entry(elf::DT_TLSDESC_PLT, plt_,
                                                          static_cast<uint32_t>(plt_->tlsdesc_plt_offset()));
    layout->dynamic_data()->add_address_plus_offset_entry(elf::DT_TLSDESC_GOT, got_, plt_->tlsdesc_got_offset());
  }

  x86::size_global_offset_table<size>(global_offset_table_, got_plt_);
  // Relocations against shared-object data that no copy served become
  // dynamic relocations now that every reference has been seen.
  dynamic_relocs_.finish_scan(symtab, layout, plt_ != nullptr && plt_->has_irelative_section());
}

template <int size>
unsigned int Target_x86_64<size>::do_reloc_symbol_index(void*, unsigned int type) const {
  internal_assert(type == elf::R_X86_64_TLSDESC);
  return 0;
}

template <int size>
uint64_t Target_x86_64<size>::do_reloc_addend(void* arg, unsigned int type, uint64_t addend) const {
  internal_assert(type == elf::R_X86_64_TLSDESC);
  size_t index = reinterpret_cast<uintptr_t>(arg);
  internal_assert(index < deferred_tlsdesc_.size());
  const Deferred_tlsdesc& entry = deferred_tlsdesc_[index];
  // The scan reported a descriptor for a symbol that is not thread-local.
  internal_assert(entry.object->do_local_is_tls(entry.symndx) || link_params->errors()->error_count() != 0);
  // A local descriptor names no symbol: its addend is the symbol's offset
  // in the module's TLS block.
  return entry.object->do_local_symbol_value(entry.symndx, 0) + addend;
}

template <int size>
uint64_t Target_x86_64<size>::do_ehframe_datarel_base() const {
  internal_assert(global_offset_table_ != nullptr);
  return static_cast<const Sized_global_symbol<size>*>(global_offset_table_)->value();
}

template <int size>
bool Target_x86_64<size>::do_adjust_call_to_unsplit(const Relobj* object, unsigned int shndx, off_t function_offset,
                                                    size_t function_size, const unsigned char*, size_t,
                                                    unsigned char* view, size_t view_size, std::string* from,
                                                    std::string* to) {
  const size_t at = static_cast<size_t>(function_offset);
  auto holds = [&](const char* bytes, size_t length) {
    return at <= view_size && length <= view_size - at && std::memcmp(view + at, bytes, length) == 0;
  };
  // cmp %fs:disp32,%rsp (x32: %esp) checks the stack limit: a set carry
  // (stc) makes the check fail always, so the function calls
  // __morestack_non_split, which gives it a large enough stack.
  const bool cmp = size == 64 ? holds("\x64\x48\x3b\x24\x25", 5) : holds("\x64\x3b\x24\x25", 4);
  const size_t cmp_length = size == 64 ? 9 : 8;
  const bool lea = size == 64 ? holds("\x4c\x8d\x94\x24", 4) || holds("\x4c\x8d\x9c\x24", 4)
                              : holds("\x44\x8d\x94\x24", 4) || holds("\x44\x8d\x9c\x24", 4);
  if (cmp && function_size > cmp_length && cmp_length <= view_size - at) {
    view[at] = 0xf9;
    std::string fill = do_code_fill(cmp_length - 1);
    std::memcpy(view + at + 1, fill.data(), fill.size());
  } else if (lea && function_size > 8 && at + 8 <= view_size) {
    // lea -disp(%rsp),%r10 computes the frame's lowest address for the
    // check: asking for more makes room for the callee without split stacks.
    uint32_t disp = elf::read_value<false, uint32_t>(view + at + 4);
    disp -= static_cast<uint32_t>(reloc_settings().split_stack_adjust_size);
    elf::write_value<false>(view + at + 4, disp);
  } else {
    if (!object->has_no_split_stack())
      object->error(_("failed to match split-stack sequence at section %u offset %0zx"), shndx,
                    static_cast<size_t>(function_offset));
    return true;
  }
  *from = "__morestack";
  *to = "__morestack_non_split";
  return true;
}

template <int size>
unsigned int Target_x86_64<size>::got_entry_count() const {
  if (got_ == nullptr) return 0;
  internal_assert(got_->size_is_final());
  return static_cast<unsigned int>(got_->data_size() / 8);
}

template <int size>
unsigned int Target_x86_64<size>::plt_entry_count() const {
  return plt_ == nullptr ? 0 : plt_->count() + plt_->irelative_count();
}

template <int size>
unsigned int Target_x86_64<size>::first_plt_entry_offset() const {
  return plt_ == nullptr ? 0 : plt_->entry_size();
}

template <int size>
unsigned int Target_x86_64<size>::plt_entry_size() const {
  return plt_ == nullptr ? 0 : plt_->entry_size();
}

template <int size>
Tls_relaxation_kind Target_x86_64<size>::optimize_tls_reloc(bool is_final, unsigned int type) const {
  return x86_64::optimize_tls_reloc(reloc_settings().shared, is_final, type);
}

template <int size>
uint64_t Target_x86_64<size>::got_size() const {
  internal_assert(got_ != nullptr);
  return got_->current_data_size();
}

template <int size>
Output_data_got_plt_x86<8>* Target_x86_64<size>::got_plt_section() const {
  internal_assert(got_plt_ != nullptr);
  return got_plt_;
}

template <int size>
typename Target_x86_64<size>::Got* Target_x86_64<size>::got_tlsdesc_section() const {
  internal_assert(got_tlsdesc_ != nullptr);
  return got_tlsdesc_;
}

template <int size>
Output_data_plt_x86_64<size>* Target_x86_64<size>::plt_section() const {
  internal_assert(plt_ != nullptr);
  return plt_;
}

template <int size>
typename Target_x86_64<size>::Got* Target_x86_64<size>::got_section(Global_symbol_table* symtab,
                                                                    Output_layout* layout) {
  if (got_ != nullptr) return got_;
  internal_assert(symtab != nullptr && layout != nullptr);
  got_plt_ = new Output_data_got_plt_x86<8>(layout);
  // .got.plt's three reserved words.
  X86_got_sections<Got> made = place_x86_got_sections<Got>(symtab, layout, got_plt_, 24, 8);
  got_ = made.got;
  got_irelative_ = made.irelative;
  got_tlsdesc_ = made.tlsdesc;
  global_offset_table_ = made.global_offset_table;
  return got_;
}

template <int size>
Output_data_plt_x86_64<size>* Target_x86_64<size>::do_make_data_plt(Output_layout* layout, Got* got,
                                                                    Output_data_got_plt_x86<8>* got_plt,
                                                                    Output_data_space* got_irelative) {
  if constexpr (size == 64) {
    if (x86_64_settings().bndplt) return new Output_data_plt_x86_64_bnd(layout, got, got_plt, got_irelative);
  }
  return new Output_data_plt_x86_64_standard<size>(layout, got, got_plt, got_irelative);
}

template <int size>
Output_data_plt_x86_64<size>* Target_x86_64_nacl<size>::do_make_data_plt(Output_layout* layout,
                                                                         typename Target_x86_64<size>::Got* got,
                                                                         Output_data_got_plt_x86<8>* got_plt,
                                                                         Output_data_space* got_irelative) {
  return new Output_data_plt_x86_64_nacl<size>(layout, got, got_plt, got_irelative);
}

template <int size>
void Target_x86_64<size>::build_plt_section(Global_symbol_table* symtab, Output_layout* layout) {
  got_section(symtab, layout);
  plt_ = do_make_data_plt(layout, got_, got_plt_, got_irelative_);
  if (reloc_settings().ld_generated_unwind_info) plt_->add_eh_frame_for_plt(layout);
  Output_section* plt = layout->place_section_data(".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, plt_,
                                                   PLACE_PLT, false);
  // .rela.plt names the section its relocations belong to.
  Output_section* rela_plt = plt_->rela_plt_section();
  if (rela_plt != nullptr && plt != nullptr) rela_plt->set_info_section(plt, true);
}

template <int size>
void Target_x86_64<size>::make_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol) {
  if (symbol->has_plt_offset()) return;
  if (plt_ == nullptr) build_plt_section(symtab, layout);
  plt_->add_entry(symtab, layout, symbol);
}

template <int size>
void Target_x86_64<size>::make_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                                     Sized_relobj_file<size, false>* object, unsigned int symndx) {
  if (object->local_has_plt_offset(symndx)) return;
  if (plt_ == nullptr) build_plt_section(symtab, layout);
  object->set_local_plt_offset(symndx, plt_->add_local_irelative_entry(symtab, layout, object, symndx));
}

template <int size>
unsigned int Target_x86_64<size>::reserve_tlsdesc_plt_slot(Global_symbol_table* symtab, Output_layout* layout) {
  if (plt_ == nullptr) build_plt_section(symtab, layout);
  if (!plt_->has_tlsdesc_entry()) {
    // The dynamic linker stores its descriptor resolver in this word,
    // which the PLT's descriptor entry jumps through.
    plt_->set_tlsdesc_got_offset(got_section(symtab, layout)->add_constant_got_entry(0));
  }
  return plt_->tlsdesc_got_offset();
}

template <int size>
void Target_x86_64<size>::define_tls_module_base(Global_symbol_table* symtab, Output_layout* layout) {
  if (tls_base_symbol_defined_) return;
  tls_base_symbol_defined_ = true;
  x86::define_tls_module_base(symtab, layout);
}

static_assert(x86_64::got_plain == update_got_plain && x86_64::got_tp_offset == update_got_tp_offset &&
              x86_64::got_module_and_offset == update_got_module_and_offset &&
              x86_64::got_descriptor == update_got_descriptor);

// An incremental update keeps the previous output's GOT, .got.plt and
// PLT at their sizes: every entry starts free, the entries that survive
// are claimed again at their slots, and new ones take what is left.
template <int size>
void Target_x86_64<size>::init_got_plt_for_update(Global_symbol_table* symtab, Output_layout* layout,
                                                  unsigned int got_count, unsigned int plt_count) {
  internal_assert(got_ == nullptr);
  if (this->update_makes_no_tables(layout, got_count, plt_count)) return;
  const uint64_t flags = elf::SHF_ALLOC | elf::SHF_WRITE;
  got_ = new Got(uint64_t{got_count} * 8, 0);
  layout->place_section_data(".got", elf::SHT_PROGBITS, flags, got_, PLACE_RELRO_LAST, true);
  got_plt_ = new Output_data_got_plt_x86<8>(layout, (uint64_t{plt_count} + 3) * 8);
  layout->place_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_plt_, PLACE_DATA_FIRST, false);
  global_offset_table_ =
      symtab->define_in_output_data("_GLOBAL_OFFSET_TABLE_", nullptr, origin_linker_other, got_plt_, 0, 0,
                                    elf::STT_OBJECT, elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
  // Neither may grow: the descriptor GOT comes first here, then the empty
  // IRELATIVE area, which therefore still ends .got.plt's jump-slot words.
  got_tlsdesc_ = new Got(0, 0);
  layout->place_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_tlsdesc_, PLACE_DATA_FIRST, false);
  got_irelative_ = new Output_data_space(0, 8, "** GOT IRELATIVE PLT");
  got_irelative_->fix_size();
  layout->place_section_data(".got.plt", elf::SHT_PROGBITS, flags, got_irelative_, PLACE_DATA_FIRST, false);
  plt_ = do_make_data_plt(layout, got_, got_plt_, got_irelative_);
  this->place_plt_for_update(layout, plt_, plt_count);
  rela_dyn_section(layout);
}

template class Target_x86_64<32>;
template class Target_x86_64<64>;
template class Target_x86_64_nacl<32>;
template class Target_x86_64_nacl<64>;

namespace {

// The machine's selector: the plain target, with its plain and FreeBSD
// names and the generic emulation.
template <int size>
class Target_selector_x86_64 : public Target_selector_freebsd {
 public:
  Target_selector_x86_64()
      : Target_selector_freebsd(elf::EM_X86_64, size, false, size == 64 ? "elf64-x86-64" : "elf32-x86-64",
                                size == 64 ? "elf64-x86-64-freebsd" : "elf32-x86-64-freebsd",
                                size == 64 ? "elf_x86_64" : "elf32_x86_64") {}

 protected:
  Target* do_create_target() override { return new Target_x86_64<size>; }
};

template <int size>
class Target_selector_x86_64_nacl
    : public Target_selector_nacl<Target_selector_x86_64<size>, Target_x86_64_nacl<size>> {
 public:
  Target_selector_x86_64_nacl()
      : Target_selector_nacl<Target_selector_x86_64<size>, Target_x86_64_nacl<size>>(
            "x86-64", size == 64 ? "elf64-x86-64-nacl" : "elf32-x86-64-nacl",
            size == 64 ? "elf_x86_64_nacl" : "elf32_x86_64_nacl") {}
};

// Each selector goes to the head of the global list: x32 is asked first,
// but the class in the ELF header tells the two apart, and -m and --oformat
// name one of them.
Target_selector_x86_64_nacl<64> selector_x86_64;
Target_selector_x86_64_nacl<32> selector_x32;

}  // namespace

}  // namespace quarry
