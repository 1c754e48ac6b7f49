// The i386 back end, after the System V i386 ABI: relocations are always
// REL, their addends in the section's bytes; the PLT calls through .got.plt
// words that the dynamic linker fills lazily, with _GLOBAL_OFFSET_TABLE_ at
// the start of .got.plt (which position-independent code keeps in %ebx) and
// .got addressed backwards from it; thread-local storage follows TLS
// variant II, the thread pointer (%gs:0) at the end of the static TLS block.
// This file holds the target classes, their properties, code fill, the
// split-stack prologue rewrite and the two selectors (i386 with its FreeBSD
// and NaCl flavours, and the Intel MCU), registered at the bottom.
#include "linker/targets/i386/target-i386.h"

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
#include "linker/relocs/static-irelative.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/i386/reloc-numbers-i386.h"
#include "linker/targets/i386/reloc-types-i386.h"
#include "linker/targets/select-flavours.h"
#include "linker/targets/x86-common/got-x86.h"
#include "linker/targets/x86-common/target-x86.h"

namespace quarry {

namespace {

enum class Flavour { i386, iamcu, nacl };

template <Flavour flavour>
const Target_properties* i386_properties() {
  using T = ia32::I386_traits;
  using N = ia32::I386_nacl_traits;
  // No symbol factory or resolution hook of its own; no small or large
  // common sections, no attributes section.
  static const Target_properties properties =
      x86::target_properties<T, N>(32, flavour == Flavour::iamcu ? elf::EM_IAMCU : elf::EM_386,
                                   flavour == Flavour::nacl, T::page_size, T::page_size);
  return &properties;
}

}  // namespace

std::string i386_code_fill(size_t length) {
  // Instructions that change nothing, the fewest for each length: the
  // processor decodes fewer instructions faster.
  static const char* const nops[16] = {
      "",
      "\x90",                                                  // nop
      "\x66\x90",                                              // xchg %ax,%ax
      "\x8d\x76\x00",                                          // lea 0(%esi),%esi
      "\x8d\x74\x26\x00",                                      // lea 0(%esi,%eiz,1),%esi
      "\x90\x8d\x74\x26\x00",                                  // nop; lea 0(%esi,%eiz,1),%esi
      "\x8d\xb6\x00\x00\x00\x00",                              // lea 0L(%esi),%esi
      "\x8d\xb4\x26\x00\x00\x00\x00",                          // lea 0L(%esi,%eiz,1),%esi
      "\x90\x8d\xb4\x26\x00\x00\x00\x00",                      // nop; lea 0L(%esi,%eiz,1),%esi
      "\x89\xf6\x8d\xbc\x27\x00\x00\x00\x00",                  // mov %esi,%esi; lea 0L(%edi,..)
      "\x8d\x76\x00\x8d\xbc\x27\x00\x00\x00\x00",              // lea 0(%esi); lea 0L(%edi,..)
      "\x8d\x74\x26\x00\x8d\xbc\x27\x00\x00\x00\x00",          // lea 0(%esi,..); lea 0L(%edi,..)
      "\x8d\xb6\x00\x00\x00\x00\x8d\xbf\x00\x00\x00\x00",      // lea 0L(%esi); lea 0L(%edi)
      "\x8d\xb6\x00\x00\x00\x00\x8d\xbc\x27\x00\x00\x00\x00",  // lea 0L(%esi); lea 0L(%edi,..)
      "\x8d\xb4\x26\x00\x00\x00\x00\x8d\xbc\x27\x00\x00\x00\x00",
      "\xeb\x0d\x90\x90\x90\x90\x90\x90\x90\x90\x90\x90\x90\x90\x90",  // jmp over 13 nops
  };
  return x86_code_fill(length, nops);
}

Target_i386::Target_i386() : Sized_target<32, false>(i386_properties<Flavour::i386>()) {}

Target_i386::Target_i386(const Target_properties* properties) : Sized_target<32, false>(properties) {}

Target_iamcu::Target_iamcu() : Target_i386(i386_properties<Flavour::iamcu>()) {}

Target_i386_nacl::Target_i386_nacl() : Target_i386(i386_properties<Flavour::nacl>()) {}

std::string Target_i386::do_code_fill(size_t length) const { return i386_code_fill(length); }

bool Target_i386::do_symbol_defined_by_abi(const Global_symbol* symbol) const {
  return std::strcmp(symbol->name(), "___tls_get_addr") == 0;
}

bool Target_i386::do_local_label_check(const char* name) const {
  // The i386 assemblers' own local labels.
  if (name[0] == '.' && name[1] == 'X') return true;
  return Target::do_local_label_check(name);
}

void Target_i386::do_finalize_sections(Output_layout* layout, const Object_registry*, Global_symbol_table* symtab) {
  const Reloc_section* plt_relocs = plt_ != nullptr ? plt_->jump_slot_relocs() : nullptr;
  layout->add_target_dynamic_tags(true, got_plt_, plt_relocs, dynamic_relocs_.made_section(), true, false,
                                  dynamic_relocs_.relative_count());

  x86::size_global_offset_table<32>(global_offset_table_, got_plt_);
  // Relocations against shared-object data that no copy served become
  // dynamic relocations now that every reference has been seen.
  dynamic_relocs_.finish_scan(symtab, layout, plt_ != nullptr && plt_->has_irelative_section());
}

uint64_t Target_i386::do_dynsym_value(const Global_symbol* symbol) const {
  internal_assert(symbol->is_from_dynobj() && symbol->has_plt_offset());
  return plt_section()->address_for_global(symbol);
}

uint64_t Target_i386::do_plt_address_for_global(const Global_symbol* symbol) const {
  return plt_section()->address_for_global(symbol);
}

uint64_t Target_i386::do_plt_address_for_local(const Relobj* object, unsigned int symndx) const {
  return plt_section()->address_for_local(object, symndx);
}

uint64_t Target_i386::do_ehframe_datarel_base() const {
  internal_assert(global_offset_table_ != nullptr);
  return static_cast<const Sized_global_symbol<32>*>(global_offset_table_)->value();
}

bool Target_i386::do_is_call_to_unsplit(const Global_symbol* symbol, const unsigned char*, const unsigned char*,
                                        size_t) const {
  // The PIC thunks read the return address and touch no stack of their
  // own.
  return std::strncmp(symbol->name(), "__i686.get_pc_thunk.", 20) != 0;
}

bool Target_i386::do_adjust_call_to_unsplit(const Relobj* object, unsigned int shndx, off_t function_offset,
                                            size_t function_size, const unsigned char*, size_t, unsigned char* view,
                                            size_t view_size, std::string* from, std::string* to) {
  const size_t at = static_cast<size_t>(function_offset);
  auto holds = [&](const char* bytes, size_t length) {
    return at <= view_size && length <= view_size - at && std::memcmp(view + at, bytes, length) == 0;
  };
  // Both rewrites touch the function's first seven bytes.
  const bool room = function_size > 7 && at <= view_size && view_size - at >= 7;
  if (room && holds("\x65\x3b\x25", 3)) {
    // cmp %gs:disp32,%esp checks the stack limit: a set carry (stc) makes
    // the check fail always, so the function calls __morestack_non_split,
    // which gives it a large enough stack.
    view[at] = 0xf9;
    const std::string fill = do_code_fill(6);
    std::memcpy(view + at + 1, fill.data(), fill.size());
  } else if (room && (holds("\x8d\x8c\x24", 3) || holds("\x8d\x94\x24", 3))) {
    // lea -disp(%esp),%ecx (or %edx) computes the frame's lowest address
    // for the check: asking for more makes room for the callee.
    uint32_t disp = elf::read_value<false, uint32_t>(view + at + 3);
    disp -= static_cast<uint32_t>(reloc_settings().split_stack_adjust_size);
    elf::write_value<false>(view + at + 3, disp);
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

unsigned int Target_i386::got_entry_count() const {
  if (got_ == nullptr) return 0;
  internal_assert(got_->size_is_final());
  return static_cast<unsigned int>(got_->data_size() / 4);
}

unsigned int Target_i386::plt_entry_count() const {
  return plt_ == nullptr ? 0 : plt_->count() + plt_->irelative_count();
}

unsigned int Target_i386::first_plt_entry_offset() const { return plt_ == nullptr ? 0 : plt_->entry_size(); }

unsigned int Target_i386::plt_entry_size() const { return plt_ == nullptr ? 0 : plt_->entry_size(); }

Tls_relaxation_kind Target_i386::optimize_tls_reloc(bool is_final, unsigned int type) const {
  return ia32::optimize_tls_reloc(reloc_settings().shared, is_final, type);
}

uint64_t Target_i386::got_size() const {
  internal_assert(got_ != nullptr);
  return got_->current_data_size();
}

Output_data_got_plt_x86<4>* Target_i386::got_plt_section() const {
  internal_assert(got_plt_ != nullptr);
  return got_plt_;
}

Target_i386::Got* Target_i386::got_tlsdesc_section() const {
  internal_assert(got_tlsdesc_ != nullptr);
  return got_tlsdesc_;
}

Output_data_plt_i386* Target_i386::plt_section() const {
  internal_assert(plt_ != nullptr);
  return plt_;
}

Target_i386::Got* Target_i386::got_section(Global_symbol_table* symtab, Output_layout* layout) {
  if (got_ != nullptr) return got_;
  internal_assert(symtab != nullptr && layout != nullptr);
  got_plt_ = new Output_data_got_plt_x86<4>(layout);
  X86_got_sections<Got> made =
      place_x86_got_sections<Got>(symtab, layout, got_plt_, ia32::I386_traits::gotplt_reserved_bytes, 4);
  got_ = made.got;
  got_irelative_ = made.irelative;
  got_tlsdesc_ = made.tlsdesc;
  global_offset_table_ = made.global_offset_table;
  return got_;
}

Output_data_plt_i386* Target_i386::do_make_data_plt(Output_layout* layout, Output_data_got_plt_x86<4>* got_plt,
                                                    Output_data_space* got_irelative, bool pic) {
  if (pic) return new Output_data_plt_i386_dyn(layout, got_plt, got_irelative);
  return new Output_data_plt_i386_exec(layout, got_plt, got_irelative);
}

Output_data_plt_i386* Target_i386_nacl::do_make_data_plt(Output_layout* layout, Output_data_got_plt_x86<4>* got_plt,
                                                         Output_data_space* got_irelative, bool pic) {
  if (pic) return new Output_data_plt_i386_nacl_dyn(layout, got_plt, got_irelative);
  return new Output_data_plt_i386_nacl_exec(layout, got_plt, got_irelative);
}

void Target_i386::create_plt_section(Global_symbol_table* symtab, Output_layout* layout) {
  got_section(symtab, layout);
  const Reloc_settings& options = reloc_settings();
  plt_ = do_make_data_plt(layout, got_plt_, got_irelative_, options.shared || options.pie);
  if (options.ld_generated_unwind_info) plt_->register_unwind_info(layout);
  Output_section* plt = layout->place_section_data(".plt", elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_EXECINSTR, plt_,
                                                   PLACE_PLT, false);
  // .rel.plt names the section its relocations belong to.
  Output_section* rel_plt = plt_->rel_plt_section();
  if (rel_plt != nullptr && plt != nullptr) rel_plt->set_info_section(plt, true);
}

void Target_i386::reserve_plt_entry(Global_symbol_table* symtab, Output_layout* layout, Global_symbol* symbol) {
  if (symbol->has_plt_offset()) return;
  if (plt_ == nullptr) create_plt_section(symtab, layout);
  plt_->add_entry(symtab, layout, symbol);
}

void Target_i386::reserve_local_ifunc_plt_entry(Global_symbol_table* symtab, Output_layout* layout,
                                                Sized_relobj_file<32, false>* object, unsigned int symndx) {
  if (object->local_has_plt_offset(symndx)) return;
  if (plt_ == nullptr) create_plt_section(symtab, layout);
  object->set_local_plt_offset(symndx, plt_->add_local_ifunc_entry(symtab, layout, object, symndx));
}

Target_i386::Reloc_section* Target_i386::rel_tls_desc_section(Output_layout* layout) {
  return plt_section()->rel_tls_desc(layout);
}

unsigned int Target_i386::got_mod_index_entry(Global_symbol_table* symtab, Output_layout* layout,
                                              Sized_relobj_file<32, false>* object) {
  return dynamic_relocs_.module_index_entry(this, symtab, layout, object, elf::R_386_TLS_DTPMOD32);
}

void Target_i386::define_tls_module_base(Global_symbol_table* symtab, Output_layout* layout) {
  if (tls_base_symbol_defined_) return;
  tls_base_symbol_defined_ = true;
  x86::define_tls_module_base(symtab, layout);
}

namespace {

// The machine's selector: the plain target, with its plain and FreeBSD
// names and the generic emulation.
class Target_selector_i386 : public Target_selector_freebsd {
 public:
  Target_selector_i386()
      : Target_selector_freebsd(elf::EM_386, 32, false, "elf32-i386", "elf32-i386-freebsd", "elf_i386") {}

 protected:
  Target* do_create_target() override { return new Target_i386; }
};

class Target_selector_i386_nacl : public Target_selector_nacl<Target_selector_i386, Target_i386_nacl> {
 public:
  Target_selector_i386_nacl()
      : Target_selector_nacl<Target_selector_i386, Target_i386_nacl>("x86-32", "elf32-i386-nacl", "elf_i386_nacl") {}
};

// The Intel MCU: a plain selector by machine number, format name and
// emulation.
class Target_selector_iamcu : public Target_selector {
 public:
  Target_selector_iamcu() : Target_selector(elf::EM_IAMCU, 32, false, "elf32-iamcu", "elf_iamcu") {}

 protected:
  Target* do_create_target() override { return new Target_iamcu; }
};

Target_selector_i386_nacl selector_i386;
Target_selector_iamcu selector_iamcu;

}  // namespace

}  // namespace quarry
