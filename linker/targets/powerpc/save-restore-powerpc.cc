// The save and restore routines. Every load or store names register n
// twice: in its register field (n << 21) and in its displacement, the slot
// 8n - 256 below the frame pointer in r1 or r12, hence the 0x200008 × n of
// the entry words; the vector forms put 16n - 512 into an li and n into the
// vector register field.
#include "linker/targets/powerpc/save-restore-powerpc.h"

#include <cstdio>
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/powerpc/reloc-values-powerpc.h"
#include "linker/targets/powerpc/traits-powerpc.h"

namespace quarry {

namespace powerpc {

namespace {

// Builds the register save and restore routines that code may call without defining them, emitting
// only what undefined symbols ask for. A table gives each family its register range, the words for
// one register, and the tail that handles the last register and returns. define_family walks a
// range upwards and, from the first wanted register on, appends every later entry, because an
// entry has no return and falls through to the next. The words gather in contents_ in the target's
// byte order, and do_write copies them out. Families must be defined before the section's size is
// final.
constexpr uint32_t slot(uint32_t base, unsigned int n) { return base + 0x200008 * n; }

// These are the forms for register 0, with displacement -256. For r14, 14 × 0x200008 is 0x1c00070,
// giving 0xf9c1ff70, std r14,-144(r1). At r31 the displacement reaches -8, so the sum does not
// carry into the register fields.
constexpr uint32_t std_r1 = 0xf801ff00, ld_r1 = 0xe801ff00;
constexpr uint32_t std_r12 = 0xf80cff00, ld_r12 = 0xe80cff00;
constexpr uint32_t stfd_r1 = 0xd801ff00, lfd_r1 = 0xc801ff00;
// Doubleword 16(r1) is where the link register is saved; r0 carries the value between there and
// the link register.
constexpr uint32_t std_r0_16 = 0xf8010010, ld_r0_16 = 0xe8010010;

std::vector<uint32_t> one(uint32_t word) { return {word}; }

// The entry function serves every register but the last of a range. The tail must therefore
// include the last register's own load or store.
const std::vector<Save_restore_family> families = {
    {"_savegpr0_", 14, 31, [](unsigned int n) { return one(slot(std_r1, n)); },
     [] {
       return std::vector<uint32_t>{slot(std_r1, 31), std_r0_16, insn_blr};
     }},
    {"_restgpr0_", 14, 29, [](unsigned int n) { return one(slot(ld_r1, n)); },
     [] {
       // This tail also restores r30 and r31, so the range ends at 29. Entries 30 and 31 form the
       // next family, with their own reload of the link register; the ranges do not overlap, so no
       // name is defined twice.
       return std::vector<uint32_t>{ld_r0_16,        slot(ld_r1, 29), insn_mtlr_r0,
                                    slot(ld_r1, 30), slot(ld_r1, 31), insn_blr};
     }},
    {"_restgpr0_", 30, 31, [](unsigned int n) { return one(slot(ld_r1, n)); },
     [] {
       return std::vector<uint32_t>{ld_r0_16, slot(ld_r1, 31), insn_mtlr_r0, insn_blr};
     }},
    {"_savegpr1_", 14, 31, [](unsigned int n) { return one(slot(std_r12, n)); },
     [] {
       // The variants based on r12 leave the link register alone, so their tail is only the last
       // slot and the return.
       return std::vector<uint32_t>{slot(std_r12, 31), insn_blr};
     }},
    {"_restgpr1_", 14, 31, [](unsigned int n) { return one(slot(ld_r12, n)); },
     [] {
       return std::vector<uint32_t>{slot(ld_r12, 31), insn_blr};
     }},
    {"_savefpr_", 14, 31, [](unsigned int n) { return one(slot(stfd_r1, n)); },
     [] {
       return std::vector<uint32_t>{slot(stfd_r1, 31), std_r0_16, insn_blr};
     }},
    {"_restfpr_", 14, 29, [](unsigned int n) { return one(slot(lfd_r1, n)); },
     [] {
       return std::vector<uint32_t>{ld_r0_16,         slot(lfd_r1, 29), insn_mtlr_r0,
                                    slot(lfd_r1, 30), slot(lfd_r1, 31), insn_blr};
     }},
    {"_restfpr_", 30, 31, [](unsigned int n) { return one(slot(lfd_r1, n)); },
     [] {
       return std::vector<uint32_t>{ld_r0_16, slot(lfd_r1, 31), insn_mtlr_r0, insn_blr};
     }},
    {"._savef", 14, 31, [](unsigned int n) { return one(slot(stfd_r1, n)); },
     [] {
       return std::vector<uint32_t>{slot(stfd_r1, 31), insn_blr};
     }},
    {"._restf", 14, 31, [](unsigned int n) { return one(slot(lfd_r1, n)); },
     [] {
       return std::vector<uint32_t>{slot(lfd_r1, 31), insn_blr};
     }},
    {"_savevr_", 20, 31,
     [](unsigned int n) {
       // Two words per register: li r12 with the displacement, then stvx, which adds r12 to the
       // base the caller left in r0. For v20 they are 0x3980ff40 (-192) and 0x7e8c01ce. r12 is
       // overwritten.
       return std::vector<uint32_t>{0x3980fe00 + 16 * n, 0x7c0c01ce + 0x200000 * n};
     },
     [] {
       return std::vector<uint32_t>{0x3980fe00 + 16 * 31, 0x7c0c01ce + 0x200000 * 31, insn_blr};
     }},
    {"_restvr_", 20, 31,
     [](unsigned int n) {
       return std::vector<uint32_t>{0x3980fe00 + 16 * n, 0x7c0c00ce + 0x200000 * n};
     },
     [] {
       return std::vector<uint32_t>{0x3980fe00 + 16 * 31, 0x7c0c00ce + 0x200000 * 31, insn_blr};
     }},
};

}  // namespace

const std::vector<Save_restore_family>& save_restore_families() { return families; }

}  // namespace powerpc

namespace {

// Two digits match the spelling of the symbols, such as _savegpr0_14. The longest name here is 12
// characters, well within the callers' 32-byte buffers.
void routine_name(const powerpc::Save_restore_family& family, unsigned int n, char* buffer, size_t length) {
  snprintf(buffer, length, "%s%02u", family.prefix, n);
}

}  // namespace

// A routine is wanted only if some input refers to the name and none defines it; an input's own
// definition is left in force.
template <bool big_endian>
bool Output_data_save_res<big_endian>::wanted(Global_symbol_table* symtab, const powerpc::Save_restore_family& family,
                                              unsigned int n) {
  char name[32];
  routine_name(family, n, name, sizeof name);
  Global_symbol* symbol = symtab->find_symbol_by_name(name, nullptr);
  return symbol != nullptr && symbol->is_undefined();
}

template <bool big_endian>
void Output_data_save_res<big_endian>::define_family(Global_symbol_table* symtab,
                                                     const powerpc::Save_restore_family& family) {
  // Stays true once set, so the rest of the range follows. If only _savegpr0_29 is wanted, 14 to
  // 28 are skipped, then 29 and 30 give one word each and 31 gives three: 20 bytes in all.
  bool emitting = false;
  for (unsigned int n = family.lo; n <= family.hi; ++n) {
    const bool is_wanted = wanted(symtab, family, n);
    if (!is_wanted && !emitting) continue;
    // Bytes added after the size was fixed would overrun the space laid out for this section.
    if (this->size_is_final()) internal_unreachable();
    std::vector<uint32_t> words = n == family.hi ? family.tail() : family.entry(n);
    const uint64_t start = contents_.size();
    for (uint32_t word : words) {
      unsigned char bytes[4];
      powerpc::write32<big_endian>(bytes, word);
      contents_.insert(contents_.end(), bytes, bytes + 4);
    }
    this->set_current_data_size(contents_.size());
    emitting = true;
    // An entry emitted just for the fall-through gets no symbol, so it cannot clash with a
    // definition of that name elsewhere.
    if (!is_wanted) continue;
    char name[32];
    routine_name(family, n, name, sizeof name);
    // The symbol covers its own words alone, not the entries it falls into. Hidden visibility
    // keeps it out of the dynamic interface, so each output uses its own copy.
    symtab->define_in_output_data(name, nullptr, origin_predefined, this, start, contents_.size() - start,
                                  elf::STT_FUNC, elf::STB_GLOBAL, elf::STV_HIDDEN, 0, false, false);
  }
}

template <bool big_endian>
void Output_data_save_res<big_endian>::do_write(Output_image_file* file) {
  // With nothing wanted there are no bytes to place, and no view of the file is requested.
  if (contents_.empty()) return;
  memcpy(this->own_view(file), contents_.data(), contents_.size());
}

template <bool big_endian>
void Output_data_save_res<big_endian>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, _("** save/restore"));
}

template class Output_data_save_res<false>;
template class Output_data_save_res<true>;

}  // namespace quarry
