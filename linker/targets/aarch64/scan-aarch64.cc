// The AArch64 relocation scan: the target's scan_relocs runs the generic
// loop with the per-relocation steps below, which ask relocs-aarch64.cc what
// each relocation needs reserved and carry the answer out. AArch64
// relocations are always RELA; in the ILP32 instances no relocation code but
// 0 has a row.
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/options.h"
#include "linker/base/parameters.h"
#include "linker/input/relobj.h"
#include "linker/output/layout.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/aarch64/reloc-property-aarch64.h"
#include "linker/targets/aarch64/relocs-aarch64.h"
#include "linker/targets/aarch64/target-aarch64.h"

namespace quarry {

namespace {

using aarch64::Output_facts;
using aarch64::Symbol_facts;

// The reservations of the scan that need the GOT, the PLT or the dynamic
// relocation sections, in the order the action bits list them; each names
// the service that carries it out. A link that needs one of them stops
// here with an internal error naming that service, rather than writing a
// program whose references lead nowhere.
struct Reservation_service {
  uint32_t action;
  const char* service;
};
constexpr Reservation_service reservation_services[] = {
    {aarch64::scan_plt_entry, "create_plt_entry"},
    {aarch64::scan_needs_dynsym_value, "set_needs_dynsym_value"},
    {aarch64::scan_copy_reloc, "copy_or_defer_reloc"},
    {aarch64::scan_dyn_irelative, "rela_irelative_section"},
    {aarch64::scan_dyn_relative, "rela_dyn_section"},
    {aarch64::scan_dyn_symbolic, "rela_dyn_section"},
    {aarch64::scan_got_plain, "got_section"},
    {aarch64::scan_got_glob_dat, "got_section"},
    {aarch64::scan_got_relative, "got_section"},
    {aarch64::scan_got_tls_pair, "got_section"},
    {aarch64::scan_got_module_index, "got_mod_index_entry"},
    {aarch64::scan_got_tp_offset, "got_section"},
    {aarch64::scan_got_tp_offset_static, "add_static_local_fixup"},
    {aarch64::scan_tlsdesc_pair, "reserve_tlsdesc_slots"},
};

template <int size, bool big_endian>
class Scan_aarch64 {
 public:
  using Object = Sized_relobj_file<size, big_endian>;
  using Rela = elf::Rela<size, big_endian>;

  void local(Global_symbol_table*, Output_layout* layout, Target_aarch64<size, big_endian>*,
             Object* object, unsigned int, Output_section*, const unsigned char* reloc,
             unsigned int r_type, unsigned int r_sym, elf::Sym<size, big_endian> lsym) {
    (void)r_sym;
    if (size == 32) {
      if (r_type != 0)
        object->error(_("unsupported reloc %u against local symbol"), r_type);
      return;
    }
    const AArch64_reloc_descriptor* row = aarch64_reloc_descriptors->find_descriptor(r_type);
    bool is_ifunc = elf::st_type(lsym.get_st_info()) == elf::STT_GNU_IFUNC;
    uint32_t actions = aarch64::scan_local_reloc(r_type, row, is_ifunc, output_);
    carry_out(actions, layout, object, r_type, row, reloc);
  }

  void global(Global_symbol_table*, Output_layout* layout, Target_aarch64<size, big_endian>*,
              Object* object, unsigned int, Output_section*, const unsigned char* reloc,
              unsigned int r_type, Sized_global_symbol<size>* gsym) {
    if (size == 32) {
      // The lookup reports every non-zero 8-bit code as unrecognised.
      if (r_type != 0) AArch64_reloc_descriptor_table::code_to_array_index(r_type);
      return;
    }
    const AArch64_reloc_descriptor* row = aarch64_reloc_descriptors->find_descriptor(r_type);
    if (row == nullptr) return;
    Symbol_facts facts = aarch64::global_symbol_facts(gsym, row->reference_kinds);
    uint32_t actions = aarch64::scan_global_reloc(row, facts, output_);
    carry_out(actions, layout, object, r_type, row, reloc);
  }

  // Safe folding asks these; the answers follow the ABI's address forms.
  bool local_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*,
                                           Target_aarch64<size, big_endian>*, Object*,
                                           unsigned int, Output_section*, const unsigned char*,
                                           unsigned int r_type, unsigned int,
                                           elf::Sym<size, big_endian> lsym) {
    return aarch64::local_reloc_may_be_function_pointer(r_type, elf::st_type(lsym.get_st_info()),
                                                        output_.shared);
  }
  bool global_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*,
                                            Target_aarch64<size, big_endian>*, Object*,
                                            unsigned int, Output_section*, const unsigned char*,
                                            unsigned int r_type, Sized_global_symbol<size>* gsym) {
    bool is_ordinary;
    gsym->shndx(&is_ordinary);
    return aarch64::global_reloc_may_be_function_pointer(r_type, gsym->type(), is_ordinary,
                                                         gsym->visibility(), output_.shared);
  }

 private:
  void carry_out(uint32_t actions, Output_layout* layout, Object* object, unsigned int r_type,
                 const AArch64_reloc_descriptor* row, const unsigned char*) {
    if (actions == aarch64::scan_nothing) return;
    if (actions & aarch64::scan_error_local_unsupported)
      object->error(_("unsupported reloc %u against local symbol"), r_type);
    if (actions & aarch64::scan_error_pic)
      object->error(_("unsupported reloc %u in pos independent link."), r_type);
    if (actions & aarch64::scan_error_tlsle_local)
      object->error(_("unsupported TLSLE reloc %u in shared code."), r_type);
    if (actions & aarch64::scan_error_tlsle_global)
      object->error(_("unsupported TLSLE reloc type %u in shared objects."), r_type);
    if (actions & aarch64::scan_error_global_unsupported)
      object->error(_("unsupported reloc type in global scan"));
    if ((actions & aarch64::scan_error_tls_ifunc) && row != nullptr)
      object->error(_("unsupported TLS reloc %s for IFUNC symbol"), row->name);
    // ABS64 and ABS32 have dynamic forms; anything narrower was not
    // compiled for position-independent output. Said once per section.
    if ((actions & aarch64::scan_check_non_pic) && r_type != elf::R_AARCH64_ABS64 &&
        r_type != elf::R_AARCH64_ABS32 && !non_pic_reported_) {
      object->error(_("requires unsupported dynamic reloc; recompile with -fPIC"));
      non_pic_reported_ = true;
    }
    if (actions & aarch64::scan_static_tls) layout->set_static_tls_used();
    for (const Reservation_service& reservation : reservation_services)
      if (actions & reservation.action)
        report_internal_error(__FILE__, __LINE__, reservation.service);
  }

  const Output_facts output_ = aarch64::current_output_facts();
  bool non_pic_reported_ = false;
};

}  // namespace

template <int size, bool big_endian>
void Target_aarch64<size, big_endian>::scan_relocs(
    Global_symbol_table* symtab, Output_layout* layout, Sized_relobj_file<size, big_endian>* object,
    unsigned int data_shndx, unsigned int sh_type, const unsigned char* prelocs,
    size_t reloc_count, Output_section* output_section, bool needs_special_offset_handling,
    size_t local_symbol_count, const unsigned char* plocal_symbols) {
  if (sh_type == elf::SHT_REL) {
    report_error(_("%s: unsupported REL reloc section"), object->name().c_str());
    return;
  }
  Scan_aarch64<size, big_endian> scan;
  quarry::scan_relocs<size, big_endian, elf::SHT_RELA>(
      symtab, layout, this, object, data_shndx, prelocs, reloc_count, output_section,
      needs_special_offset_handling, local_symbol_count, plocal_symbols, &scan);
}

template <int size, bool big_endian>
void Target_aarch64<size, big_endian>::gc_process_relocs(
    Global_symbol_table* symtab, Output_layout* layout, Sized_relobj_file<size, big_endian>* object,
    unsigned int data_shndx, unsigned int sh_type, const unsigned char* prelocs,
    size_t reloc_count, Output_section* output_section, bool needs_special_offset_handling,
    size_t local_symbol_count, const unsigned char* plocal_symbols) {
  if (sh_type == elf::SHT_REL) {
    report_error(_("%s: unsupported REL reloc section"), object->name().c_str());
    return;
  }
  Scan_aarch64<size, big_endian> scan;
  quarry::gc_process_relocs<size, big_endian, elf::SHT_RELA>(
      symtab, layout, this, object, data_shndx, prelocs, reloc_count, output_section,
      needs_special_offset_handling, local_symbol_count, plocal_symbols, &scan);
}

#define QUARRY_INSTANTIATE_SCAN(size, big_endian)                                              \
  template void Target_aarch64<size, big_endian>::scan_relocs(                                 \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, big_endian>*, unsigned int, \
      unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t,               \
      const unsigned char*);                                                                   \
  template void Target_aarch64<size, big_endian>::gc_process_relocs(                           \
      Global_symbol_table*, Output_layout*, Sized_relobj_file<size, big_endian>*, unsigned int, \
      unsigned int, const unsigned char*, size_t, Output_section*, bool, size_t,               \
      const unsigned char*);

QUARRY_INSTANTIATE_SCAN(32, false)
QUARRY_INSTANTIATE_SCAN(32, true)
QUARRY_INSTANTIATE_SCAN(64, false)
QUARRY_INSTANTIATE_SCAN(64, true)

}  // namespace quarry
