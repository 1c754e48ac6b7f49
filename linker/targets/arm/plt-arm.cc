// Building and writing the ARM PLT: entries are handed out while
// relocations are scanned, with their .got.plt words; the words are
// written once the addresses are final.
#include "linker/targets/arm/plt-arm.h"

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/arm/reloc-numbers-arm.h"
#include "linker/targets/arm/settings-arm.h"
#include "linker/targets/arm/target-arm.h"
#include "linker/relocs/static-irelative.h"

namespace quarry {

namespace arm {

namespace {

// Encodes "movw ip, #v" for the low half of V: the instruction keeps bits 0-11 in place and bits
// 12-15 at 16-19, so 0xfff8 gives 0xe30fcff8. It clears the upper half of ip, so it must run
// before the movt.
uint32_t movw_ip(uint32_t v) { return 0xe300c000u | (v & 0xfff) | ((v & 0xf000) << 4); }
// Encodes "movt ip" for the high half of V, split into the same two fields: 0x12345678 takes
// 0x1234 and gives 0xe341c234.
uint32_t movt_ip(uint32_t v) {
  const uint32_t u = v >> 16;
  return 0xe340c000u | (u & 0xfff) | ((u & 0xf000) << 4);
}

}  // namespace

// Must agree with the words plt_first_entry_words stores: 16 for NaCl, else four instructions and
// one data word.
unsigned int plt_first_entry_size(Plt_form form) { return form == Plt_form::nacl ? 64 : 20; }

unsigned int plt_entry_size(Plt_form form) {
  switch (form) {
    case Plt_form::short_entries:
      return 12;
    case Plt_form::long_entries:
    case Plt_form::nacl:
      return 16;
  }
  internal_unreachable();
}

// WORDS needs room for 16 values in the NaCl form and 5 in the others. ARM code reads the PC as
// the address of the instruction plus 8, which is where the constants in the distances come from.
void plt_first_entry_words(Plt_form form, uint32_t plt_address, uint32_t got_plt_address, uint32_t* words) {
  if (form != Plt_form::nacl) {
    // Pushes lr, then loads the resolver from the third reserved word, lr
    // left pointing at the GOT for the resolver to find the slot.
    words[0] = 0xe52de004;  // str lr, [sp, #-4]!
    // At PLT+4 the PC reads as PLT+12, so this loads the data word at PLT+16.
    words[1] = 0xe59fe004;  // ldr lr, [pc, #4]
    // Here the PC reads as PLT+16, the 16 taken off in the data word. With the PLT at 0x1000 and
    // the GOT at 0x3000 that word is 0x1ff0, and lr becomes 0x1010 + 0x1ff0 = 0x3000.
    words[2] = 0xe08fe00e;  // add lr, pc, lr
    words[3] = 0xe5bef008;  // ldr pc, [lr, #8]!
    words[4] = got_plt_address - plt_address - 16;
    return;
  }
  // Bundles of four: the address masking keeps every indirect branch inside
  // the sandbox.
  const uint32_t g = got_plt_address - plt_address - 8;
  // The add in word 2 reads the PC as PLT+16 while g takes off only 8, so ip ends at the GOT's
  // start plus 8, the third reserved word. Words 8 to 10 are NOPs that fill the bundle up to word
  // 11, where the later entries branch in with ip holding their slot's address.
  const uint32_t header[16] = {movw_ip(g), movt_ip(g), 0xe08cc00f, 0xe52dc008, 0xe3ccc103, 0xe59cc000,
                               0xe3ccc13f, 0xe12fff1c, 0xe320f000, 0xe320f000, 0xe320f000, 0xe50dc004,
                               0xe3ccc103, 0xe59cc000, 0xe3ccc13f, 0xe12fff1c};
  for (int i = 0; i < 16; ++i) words[i] = header[i];
}

bool plt_first_entry_word_is_data(Plt_form form, unsigned int index) { return form != Plt_form::nacl && index == 4; }

// Fills WORDS even when it returns false, and reports nothing itself: do_write turns the false of
// a short entry into the error message.
bool plt_entry_words(Plt_form form, uint32_t entry_address, uint32_t got_address, uint32_t* words) {
  switch (form) {
    case Plt_form::short_entries: {
      // The distance is cut into 8, 8 and 12 bits. An entry at 0x1014 with its word at 0x300c has
      // d = 0x1ff0, giving the parts 0, 1 and 0xff0. The write-back of the final load leaves the
      // slot's address in ip.
      const uint32_t d = got_address - entry_address - 8;
      words[0] = 0xe28fc600u | ((d >> 20) & 0xff);  // add ip, pc, #...
      words[1] = 0xe28cca00u | ((d >> 12) & 0xff);  // add ip, ip, #...
      words[2] = 0xe5bcf000u | (d & 0xfff);         // ldr pc, [ip, #...]!
      // Taken unsigned: a GOT below the PLT does not fit either.
      return d <= 0x0fffffffu;
    }
    case Plt_form::long_entries: {
      // A fourth part holds the top 4 bits, and the additions wrap at 32 bits, so a GOT below the
      // PLT is reached as well: from 0x1000 to 0x800, d is 0xfffff7f8.
      const uint32_t d = got_address - entry_address - 8;
      words[0] = 0xe28fc200u | ((d >> 28) & 0xf);
      words[1] = 0xe28cc600u | ((d >> 20) & 0xff);
      words[2] = 0xe28cca00u | ((d >> 12) & 0xff);
      words[3] = 0xe5bcf000u | (d & 0xfff);
      return true;
    }
    case Plt_form::nacl: {
      // The add is the third instruction, at entry+8, where the PC reads as entry+16.
      const uint32_t e = got_address - entry_address - 16;
      words[0] = movw_ip(e);
      words[1] = movt_ip(e);
      // Word 3 is left unset because the branch depends on the entry's offset in the PLT, which is
      // not known here; do_write fills it. The false returned below therefore means no error for
      // this form.
      words[2] = 0xe08cc00f;  // add ip, ip, pc
      // A branch to the header's common tail (word 11), from word 3.
      return false;
    }
  }
  internal_unreachable();
}

// This answer chooses which of the two numberings a symbol's PLT offset belongs to. It must be the
// same in add_entry and later in address_for_global, or the address would point into the wrong
// group of entries.
bool is_ifunc_binding_locally(const Global_symbol* symbol) {
  return symbol->type() == elf::STT_GNU_IFUNC && !symbol->is_from_dynobj() && !symbol->is_undefined() &&
         !symbol->is_preemptible();
}

}  // namespace arm

template <bool big_endian>
Output_data_plt_arm<big_endian>::Output_data_plt_arm(Output_layout* layout, arm::Plt_form form,
                                                     Output_data_space* got_plt, Output_data_space* got_irelative)
    : Output_section_data_build(4), form_(form), got_plt_(got_plt), got_irelative_(got_irelative) {
  rel_ = new Reloc_section(false);
  layout->place_section_data(".rel.plt", elf::SHT_REL, elf::SHF_ALLOC, rel_, PLACE_PLTRELOC, false);
  // Counts the first entry from the start, so the PLT has its header size even before an entry is
  // added.
  update_size();
}

template <bool big_endian>
typename Output_data_plt_arm<big_endian>::Reloc_section* Output_data_plt_arm<big_endian>::rel_irelative(
    Global_symbol_table* symtab, Output_layout* layout) {
  // Made on first use and then kept, so the bounds below are defined at most once, and
  // has_irelative_section stays false in a link without such entries.
  if (rel_irelative_ != nullptr) return rel_irelative_;
  auto& target = *static_cast<Target_arm<big_endian>*>(link_params->sized_target<32, big_endian>());
  rel_irelative_ = target.rel_irelative_section(layout);
  // A static program's start-up code applies these itself, as one range.
  if (link_params->doing_static_link())
    define_static_irelative_bounds(symtab, rel_irelative_, "__rel_iplt_start", "__rel_iplt_end");
  return rel_irelative_;
}

// Hands out the next PLT entry, its GOT word and the relocation for that word together. The two
// kinds of entry are counted apart because ordinary ones may still be added after an IRELATIVE
// one, which would move any offset counted from the start of the PLT.
template <bool big_endian>
void Output_data_plt_arm<big_endian>::add_entry(Global_symbol_table* symtab, Output_layout* layout,
                                                Global_symbol* symbol) {
  // A second call for the same symbol would waste an entry and overwrite the offset of the first.
  internal_assert(!symbol->has_plt_offset());
  if (arm::is_ifunc_binding_locally(symbol)) {
    // The word behind the entry gets the resolver's answer from an
    // IRELATIVE relocation, which reads the resolver from the word itself.
    const unsigned int plt_offset = irelative_count_ * entry_size();
    const uint64_t got_offset = got_irelative_->current_data_size();
    ++irelative_count_;
    got_irelative_->set_current_data_size(got_offset + 4);
    symbol->set_plt_offset(plt_offset);
    rel_irelative(symtab, layout)
        ->append_symbolless_global_reloc(symbol, elf::R_ARM_IRELATIVE, got_irelative_,
                                         static_cast<uint32_t>(got_offset));
    // Kept for do_write: a REL relocation has no addend field, so the resolver's address must be
    // stored in the word itself once it is final.
    global_ifuncs_.push_back({symbol, static_cast<uint32_t>(got_offset)});
  } else {
    const unsigned int plt_offset = first_entry_size() + count_ * entry_size();
    const uint64_t got_offset = got_plt_->current_data_size();
    // Entry i must own the word at 12 + 4 * i, since do_write derives the slot from the index
    // alone. The third short entry, for example, lies at 20 + 2 * 12 = 44 and uses word 12 + 2 * 4
    // = 20. Nothing else may add to this space after its three reserved words.
    internal_assert(got_offset == 12 + uint64_t{count_} * 4);
    ++count_;
    got_plt_->set_current_data_size(got_offset + 4);
    symbol->set_plt_offset(plt_offset);
    // The JUMP_SLOT relocation names the function by its dynamic symbol, so the symbol has to be
    // in that table.
    symbol->mark_needs_dynsym_entry();
    rel_->append_global_reloc(symbol, elf::R_ARM_JUMP_SLOT, got_plt_, static_cast<uint32_t>(got_offset));
  }
  update_size();
}

// The local counterpart of the IFUNC branch in add_entry. Nothing here looks for an earlier entry,
// so each call makes a new one. The offset returned counts from the end of the ordinary entries,
// as address_for_local expects.
template <bool big_endian>
unsigned int Output_data_plt_arm<big_endian>::add_local_ifunc_entry(Global_symbol_table* symtab, Output_layout* layout,
                                                                    Relobj* object, unsigned int local_index) {
  const unsigned int plt_offset = irelative_count_ * entry_size();
  const uint64_t got_offset = got_irelative_->current_data_size();
  ++irelative_count_;
  got_irelative_->set_current_data_size(got_offset + 4);
  rel_irelative(symtab, layout)
      ->append_symbolless_local_reloc(object, local_index, elf::R_ARM_IRELATIVE, got_irelative_,
                                      static_cast<uint32_t>(got_offset));
  local_ifuncs_.push_back({object, local_index, static_cast<uint32_t>(got_offset)});
  update_size();
  return plt_offset;
}

// Right only once the PLT is placed and the last ordinary entry is added, since count_ shifts the
// IRELATIVE entries. With two ordinary short entries, the second IRELATIVE entry is at 20 + 2 * 12
// + 12 = 56.
template <bool big_endian>
uint64_t Output_data_plt_arm<big_endian>::address_for_global(const Global_symbol* symbol) const {
  internal_assert(symbol->has_plt_offset());
  uint64_t address = this->address() + symbol->plt_offset();
  // IRELATIVE offsets count from the end of the ordinary entries.
  if (arm::is_ifunc_binding_locally(symbol)) address += first_entry_size() + uint64_t{count_} * entry_size();
  return address;
}

template <bool big_endian>
uint64_t Output_data_plt_arm<big_endian>::address_for_local(const Relobj* object, unsigned int local_index) const {
  auto* sized = dynamic_cast<const Sized_relobj_file<32, big_endian>*>(object);
  internal_assert(sized != nullptr);
  return this->address() + first_entry_size() + uint64_t{count_} * entry_size() + sized->local_plt_offset(local_index);
}

template <bool big_endian>
void Output_data_plt_arm<big_endian>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** PLT"));
}

template <bool big_endian>
void Output_data_plt_arm<big_endian>::put_insn(unsigned char* p, uint32_t word) const {
  // BE8 code is little-endian in a big-endian image; NaCl has no BE8.
  if (big_endian && form_ != arm::Plt_form::nacl && arm_settings().be8)
    elf::write_value<false>(p, word);
  else
    elf::write_value<big_endian>(p, word);
}

template <bool big_endian>
void Output_data_plt_arm<big_endian>::do_write(Output_image_file* output) {
  const uint64_t length = data_size();
  const unsigned int total = count_ + irelative_count_;
  internal_assert(length == first_entry_size() + uint64_t{total} * entry_size());
  unsigned char* view = output->get_output_view(offset(), static_cast<int64_t>(length));
  const uint64_t got_plt_size = got_plt_->data_size();
  const uint64_t irelative_size = got_irelative_->data_size();
  // The IRELATIVE words must follow .got.plt directly. That lets one view cover both and one index
  // run through all entries: with two ordinary entries, i = 2 is the first IRELATIVE one, and its
  // word at 12 + 4 * 2 = 20 is exactly where .got.plt ends.
  if (got_irelative_->offset() != got_plt_->offset() + static_cast<int64_t>(got_plt_size) ||
      got_plt_size != 12 + uint64_t{count_} * 4 || irelative_size != uint64_t{irelative_count_} * 4)
    internal_unreachable();
  unsigned char* got_view =
      output->get_output_view(got_plt_->offset(), static_cast<int64_t>(got_plt_size + irelative_size));

  const uint32_t plt_address = static_cast<uint32_t>(address());
  const uint32_t got_plt_address = static_cast<uint32_t>(got_plt_->address());
  uint32_t words[16];
  arm::plt_first_entry_words(form_, plt_address, got_plt_address, words);
  for (unsigned int i = 0; i < first_entry_size() / 4; ++i) {
    // A data word is read by a load, not executed, so it keeps the output's byte order and must
    // not go through put_insn.
    if (arm::plt_first_entry_word_is_data(form_, i))
      elf::write_value<big_endian>(view + 4 * i, words[i]);
    else
      put_insn(view + 4 * i, words[i]);
  }
  for (int i = 0; i < 12; ++i) got_view[i] = 0;

  for (unsigned int i = 0; i < total; ++i) {
    const uint32_t plt_offset = first_entry_size() + i * entry_size();
    const uint32_t got_offset = 12 + 4 * i;
    const uint32_t entry_address = plt_address + plt_offset;
    // The form is tested too because NaCl entries return false as a matter of course. After the
    // error the loop goes on, so each entry out of reach is reported.
    if (!arm::plt_entry_words(form_, entry_address, got_plt_address + got_offset, words) &&
        form_ == arm::Plt_form::short_entries)
      report_error(_("PLT offset too large, try linking with --long-plt"));
    if (form_ == arm::Plt_form::nacl) {
      // The branch is at entry+12 and reads the PC as entry+20, while its target is word 11 of the
      // header, at offset 44; hence 44 - 20 = 24 less the entry's offset. The first entry, at 64,
      // gets -40, which is -10 words and encodes as 0xeafffff6.
      const int32_t t = 24 - static_cast<int32_t>(plt_offset);
      words[3] = 0xea000000u | ((static_cast<uint32_t>(t) >> 2) & 0xffffff);
    }
    for (unsigned int k = 0; k < entry_size() / 4; ++k) put_insn(view + plt_offset + 4 * k, words[k]);
    // A lazy slot starts at the first entry, which calls the resolver.
    if (i < count_) elf::write_value<big_endian>(got_view + got_offset, plt_address);
  }
  // An IRELATIVE word holds the resolver: the relocation's addend.
  for (const Global_ifunc& ifunc : global_ifuncs_)
    elf::write_value<big_endian>(
        got_view + got_plt_size + ifunc.got_offset,
        static_cast<uint32_t>(static_cast<const Sized_global_symbol<32>*>(ifunc.symbol)->value()));
  // These offsets count from the start of the IRELATIVE words, so the size of .got.plt is added to
  // reach them in the shared view.
  for (const Local_ifunc& ifunc : local_ifuncs_)
    elf::write_value<big_endian>(got_view + got_plt_size + ifunc.got_offset,
                                 static_cast<uint32_t>(ifunc.object->do_local_symbol_value(ifunc.local_index, 0)));
}

// The member definitions are in this source file, so both byte orders have to be instantiated here
// for other files to link against them.
template class Output_data_plt_arm<false>;
template class Output_data_plt_arm<true>;

}  // namespace quarry
