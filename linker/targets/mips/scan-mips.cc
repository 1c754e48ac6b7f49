// The MIPS relocation scan: the GOT entries every relocation needs; the
// dynamic relocations and lazy-binding stubs of a dynamic link are decided
// in dynamic-mips.cc. What the back end cannot build yet is refused before
// any output is written.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/options/reloc-settings.h"
#include "linker/relocs/dynamic-relocs.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/mips/mips16-stubs-mips.h"
#include "linker/targets/mips/relobj-mips.h"
#include "linker/targets/mips/reloc-numbers-mips.h"
#include "linker/targets/mips/reloc-record-mips.h"
#include "linker/targets/mips/relocatable-mips.h"
#include "linker/targets/mips/reloc-values-mips.h"
#include "linker/targets/mips/target-mips.h"

namespace quarry {

namespace {

using namespace elf;

// How a type uses the GOT.
enum class Got_use { none, page, local_or_global, call, tls_offset, tls_pair, tls_ldm, page_or_disp };

Got_use got_use(unsigned int r_type) {
  switch (r_type) {
    case R_MIPS_GOT16:
    case R_MIPS16_GOT16:
    case R_MICROMIPS_GOT16:
      return Got_use::page;
    case R_MIPS_GOT_PAGE:
    case R_MICROMIPS_GOT_PAGE:
      return Got_use::page_or_disp;
    case R_MIPS_GOT_DISP:
    case R_MIPS_GOT_HI16:
    case R_MIPS_GOT_LO16:
    case R_MICROMIPS_GOT_DISP:
    case R_MICROMIPS_GOT_HI16:
    case R_MICROMIPS_GOT_LO16:
    case R_MIPS_EH:
      return Got_use::local_or_global;
    case R_MIPS_CALL16:
    case R_MIPS_CALL_HI16:
    case R_MIPS_CALL_LO16:
    case R_MIPS16_CALL16:
    case R_MICROMIPS_CALL16:
    case R_MICROMIPS_CALL_HI16:
    case R_MICROMIPS_CALL_LO16:
      return Got_use::call;
    case R_MIPS_TLS_GOTTPREL:
    case R_MIPS16_TLS_GOTTPREL:
    case R_MICROMIPS_TLS_GOTTPREL:
      return Got_use::tls_offset;
    case R_MIPS_TLS_GD:
    case R_MIPS16_TLS_GD:
    case R_MICROMIPS_TLS_GD:
      return Got_use::tls_pair;
    case R_MIPS_TLS_LDM:
    case R_MIPS16_TLS_LDM:
    case R_MICROMIPS_TLS_LDM:
      return Got_use::tls_ldm;
    default:
      return Got_use::none;
  }
}

template <int size, bool big_endian, int sh_type>
class Scan_mips {
 public:
  static Mips_relobj<size, big_endian>* mips_object(Sized_relobj_file<size, big_endian>* object) {
    return static_cast<Mips_relobj<size, big_endian>*>(object);
  }
  using Object = Sized_relobj_file<size, big_endian>;
  using Target = Target_mips<size, big_endian>;
  using Got = Mips_output_data_got<size, big_endian>;
  using Record = Mips_reloc_record<static_cast<unsigned int>(sh_type), size, big_endian>;
  // Every global step reads the symbol's GOT key, stub and dynamic state,
  // which lie at its end.
  static constexpr bool fetches_symbols_ahead = true;
  static constexpr size_t fetched_symbol_bytes = sizeof(Mips_global_symbol<size>);

  void local(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
             unsigned int data_shndx, Output_section* output_section, const unsigned char* reloc, unsigned int r_type,
             unsigned int r_sym, elf::Sym<size, big_endian> lsym) {
    if (!scan_mips16_reloc<size, big_endian>(mips_object(object), data_shndx, r_type, r_sym, nullptr)) return;
    const Got_use use = got_use(r_type);
    const Record record(reloc);
    if constexpr (sh_type == elf::SHT_REL)
      note_hi16_pairing(symtab, layout, target, object, data_shndx, record.r_offset(), r_type, r_sym,
                        use == Got_use::page ? page_by_value(symtab, object, r_sym, lsym) : 0);
    if (!link_params->doing_static_link())
      target->scan_dynamic_local(layout, object, data_shndx, output_section, r_type, r_sym, record.r_offset());
    else if (r_type == R_MIPS_REL32)
      report_unsupported("input R_MIPS_REL32 relocations");
    if (use == Got_use::none) return;
    Got* got = target->got_section(symtab, layout);
    const int64_t addend = Record::has_addend ? record.r_addend() : 0;
    switch (use) {
      case Got_use::page:
      case Got_use::page_or_disp: {
        // A local's page word is one of its section's run.
        bool is_ordinary;
        const unsigned int shndx = local_symbol_shndx<size, big_endian>(object, r_sym, lsym, &is_ordinary);
        if (!is_ordinary || shndx == 0 || shndx >= object->shnum())
          report_unsupported("MIPS GOT pages of symbols outside any section");
        if (page_by_value(symtab, object, r_sym, lsym) == 0) {
          got->add_page_range(object, shndx, object->section_size(shndx));
        } else if (use == Got_use::page_or_disp || Record::has_addend) {
          // A REL GOT_PAGE holds its addend unsigned; a REL GOT16's waits
          // for its LO16 (note_hi16_pairing).
          const int64_t value = Record::has_addend
                                    ? addend
                                    : int64_t{instruction(object, data_shndx, record.r_offset(), r_type) & 0xffff};
          got->add_page_value(object, shndx, object->section_size(shndx), r_sym, value);
        }
        return;
      }
      case Got_use::local_or_global:
        got->add_local(object, r_sym, addend, Got::standard);
        return;
      case Got_use::call:
        object->error(_("CALL16 reloc at 0x%lx not against global symbol "),
                      static_cast<unsigned long>(record.r_offset()));
        return;
      case Got_use::tls_offset:
        got->add_local(object, r_sym, 0, Got::tls_offset);
        return;
      case Got_use::tls_pair: {
        // The pair names the symbol's section to the loader.
        if (unsigned int shndx; !local_symbol_section(object, r_sym, lsym, &shndx)) return;
        got->add_local(object, r_sym, 0, Got::tls_pair);
        return;
      }
      case Got_use::tls_ldm:
        got->add_tls_ldm(object);
        return;
      case Got_use::none:
        return;
    }
  }

  void global(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
              unsigned int data_shndx, Output_section* output_section, const unsigned char* reloc, unsigned int r_type,
              Sized_global_symbol<size>* gsym) {
    auto* symbol = static_cast<Mips_global_symbol<size>*>(static_cast<Global_symbol*>(gsym));
    if (!note_mips16_use(mips_object(object), data_shndx, r_type, symbol)) return;
    if (!link_params->doing_static_link())
      target->scan_dynamic_global(symtab, layout, object, data_shndx, output_section, r_type, Record(reloc).r_offset(),
                                  gsym, settings_);
    else if (r_type == R_MIPS_REL32)
      report_unsupported("input R_MIPS_REL32 relocations");
    // A branch from code that is not PIC leaves $25 unset: an LA25 stub
    // may have to set it.
    if (!static_cast<Mips_relobj<size, big_endian>*>(object)->is_pic() && is_la25_branch(r_type, symbol->is_mips16()))
      symbol->branched_from_nonpic = true;
    const Got_use use = got_use(r_type);
    if (use == Got_use::none) return;
    Got* got = target->got_section(symtab, layout);
    switch (use) {
      case Got_use::page_or_disp: {
        const Record record(reloc);
        // A symbol that binds elsewhere is reached as GOT_DISP instead.
        got->add_global_page(object, gsym, Record::has_addend ? record.r_addend() : 0);
        got->add_global(object, gsym, Got::standard);
        symbol->got_only_for_calls = false;
        return;
      }
      case Got_use::page:
      case Got_use::local_or_global:
        got->add_global(object, gsym, Got::standard);
        symbol->got_only_for_calls = false;
        return;
      case Got_use::call:
        got->add_global(object, gsym, Got::standard);
        return;
      case Got_use::tls_offset:
        got->add_global(object, gsym, Got::tls_offset);
        return;
      case Got_use::tls_pair:
        got->add_global(object, gsym, Got::tls_pair);
        return;
      case Got_use::tls_ldm:
        got->add_tls_ldm(object);
        return;
      case Got_use::none:
        return;
    }
  }

  // scan_mips16_reloc for a global symbol, without the call for an object
  // that has no MIPS16 stub sections (nearly every one), where it only
  // notes a use outside MIPS16 calls.
  static bool note_mips16_use(Mips_relobj<size, big_endian>* object, unsigned int data_shndx, unsigned int r_type,
                              Mips_global_symbol<size>* symbol) {
    if (object->mips16_stubs() != nullptr) return scan_mips16_reloc(object, data_shndx, r_type, 0, symbol);
    if (r_type == R_MIPS_NONE) return false;
    if (data_shndx == object->pdr_shndx() || r_type == R_MIPS16_26 || r_type == R_MIPS16_CALL16) return true;
    std::atomic_ref<bool> flag(symbol->referenced_outside_mips16);
    if (!flag.load(std::memory_order_relaxed)) flag.store(true, std::memory_order_relaxed);
    return true;
  }

  // Whether a REL high part of a local symbol is still waiting for its low
  // part: one low part consumes every earlier high part of its symbol.
  bool has_unmatched_hi16() const { return !pending_hi16_.empty(); }

  bool local_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*, Target*, Object*, unsigned int,
                                           Output_section*, const unsigned char*, unsigned int, unsigned int,
                                           elf::Sym<size, big_endian>) {
    return true;
  }
  bool global_reloc_may_be_function_pointer(Global_symbol_table*, Output_layout*, Target*, Object*, unsigned int,
                                            Output_section*, const unsigned char*, unsigned int,
                                            Sized_global_symbol<size>*) {
    return true;
  }

 private:
  // The section of local symbol R_SYM when its bytes may not keep their
  // input place in the output, so that its GOT pages follow the addresses
  // the references name: merged data, or a section folded into another.
  // 0 for a section placed whole.
  static unsigned int page_by_value(Global_symbol_table* symtab, Object* object, unsigned int r_sym,
                                    elf::Sym<size, big_endian> lsym) {
    bool is_ordinary;
    const unsigned int shndx = local_symbol_shndx<size, big_endian>(object, r_sym, lsym, &is_ordinary);
    if (!is_ordinary || shndx == 0 || shndx >= object->shnum()) return 0;
    if (section_was_folded(symtab, object, shndx)) return shndx;
    if (object->do_output_section(shndx) != nullptr && object->do_output_section_offset(shndx) == ~uint64_t{0})
      return shndx;
    return 0;
  }

  // The 32-bit instruction at OFFSET of section SHNDX, its halves gathered
  // for R_TYPE; 0 past the section's end.
  static uint32_t instruction(Object* object, unsigned int shndx, uint64_t offset, unsigned int r_type) {
    uint64_t length = 0;
    const unsigned char* contents = object->section_contents(shndx, &length, false);
    if (contents == nullptr || length < 4 || offset > length - 4) return 0;
    unsigned char word[4];
    std::memcpy(word, contents + offset, 4);
    mips::gather_insn<big_endian>(word, r_type);
    return elf::read_value<big_endian, uint32_t>(word);
  }

  void note_hi16_pairing(Global_symbol_table* symtab, Output_layout* layout, Target* target, Object* object,
                         unsigned int data_shndx, uint64_t r_offset, unsigned int r_type, unsigned int r_sym,
                         unsigned int page_shndx) {
    switch (r_type) {
      case R_MIPS_HI16:
      case R_MIPS_PCHI16:
      case R_MIPS16_HI16:
      case R_MICROMIPS_HI16:
      case R_MIPS_GOT16:
      case R_MIPS16_GOT16:
      case R_MICROMIPS_GOT16:
        pending_hi16_.push_back({r_type, r_sym, page_shndx, 0});
        if (page_shndx != 0) pending_hi16_.back().high = instruction(object, data_shndx, r_offset, r_type) & 0xffff;
        return;
      case R_MIPS_LO16:
      case R_MIPS_PCLO16:
      case R_MIPS16_LO16:
      case R_MICROMIPS_LO16: {
        bool read = false;
        int64_t low = 0;
        // remove_if, not std::erase_if, whose reference_wrapper of the lambda
        // names its source path in the debug info whatever the prefix map.
        auto paired = std::remove_if(pending_hi16_.begin(), pending_hi16_.end(), [&](const Pending& entry) {
          if (entry.r_sym != r_sym || !mips::is_lo16_partner(entry.r_type, r_type)) return false;
          if (entry.page_shndx != 0) {
            // The GOT16's addend: its half and the LO16's signed one.
            if (!read) {
              low = static_cast<int16_t>(instruction(object, data_shndx, r_offset, r_type) & 0xffff);
              read = true;
            }
            const int64_t addend = static_cast<int32_t>((entry.high << 16) + static_cast<uint32_t>(low));
            target->got_section(symtab, layout)
                ->add_page_value(object, entry.page_shndx, object->section_size(entry.page_shndx), r_sym, addend);
          }
          return true;
        });
        pending_hi16_.erase(paired, pending_hi16_.end());
        return;
      }
      default:
        return;
    }
  }

  struct Pending {
    unsigned int r_type;
    unsigned int r_sym;
    // A GOT16 into a section whose pages go by value: the section, and the
    // GOT16's half of the addend.
    unsigned int page_shndx;
    uint32_t high;
  };
  std::vector<Pending> pending_hi16_;
  const Reloc_settings& settings_ = reloc_settings();
};

template <int size, bool big_endian, int sh_type>
void scan_mips_section(const Scan_request<size, big_endian>& request, Target_mips<size, big_endian>* target) {
  Scan_mips<size, big_endian, sh_type> scan;
  quarry::scan_relocs<size, big_endian, sh_type, Target_mips<size, big_endian>, Scan_mips<size, big_endian, sh_type>,
                      Mips_reloc_types<sh_type, size, big_endian>>(request, target, &scan);
  if (scan.has_unmatched_hi16()) target->note_unmatched_hi16();
}

template <int size, bool big_endian, int sh_type>
void gc_mips_section(const Scan_request<size, big_endian>& request, Target_mips<size, big_endian>* target) {
  Scan_mips<size, big_endian, sh_type> scan;
  quarry::gc_process_relocs<size, big_endian, sh_type, Target_mips<size, big_endian>,
                            Scan_mips<size, big_endian, sh_type>, Mips_reloc_types<sh_type, size, big_endian>>(
      request, target, &scan);
}

}  // namespace

template <int size, bool big_endian>
void Target_mips<size, big_endian>::gc_process_relocs(const Scan_request<size, big_endian>& request) {
  if (request.sh_type == elf::SHT_REL) {
    mips_exclude_unknown_widths_from_folding(request.symtab, request.object, request.data_shndx, request.prelocs,
                                             request.reloc_count);
    gc_mips_section<size, big_endian, elf::SHT_REL>(request, this);
  } else if (request.sh_type == elf::SHT_RELA) {
    gc_mips_section<size, big_endian, elf::SHT_RELA>(request, this);
  } else {
    internal_unreachable();
  }
}

template <int size, bool big_endian>
void Target_mips<size, big_endian>::scan_relocs(const Scan_request<size, big_endian>& request) {
  if (request.sh_type == elf::SHT_REL)
    scan_mips_section<size, big_endian, elf::SHT_REL>(request, this);
  else if (request.sh_type == elf::SHT_RELA)
    scan_mips_section<size, big_endian, elf::SHT_RELA>(request, this);
}

template void Target_mips<32, false>::scan_relocs(const Scan_request<32, false>&);
template void Target_mips<32, true>::scan_relocs(const Scan_request<32, true>&);
template void Target_mips<64, false>::scan_relocs(const Scan_request<64, false>&);
template void Target_mips<64, true>::scan_relocs(const Scan_request<64, true>&);
template void Target_mips<32, false>::gc_process_relocs(const Scan_request<32, false>&);
template void Target_mips<32, true>::gc_process_relocs(const Scan_request<32, true>&);
template void Target_mips<64, false>::gc_process_relocs(const Scan_request<64, false>&);
template void Target_mips<64, true>::gc_process_relocs(const Scan_request<64, true>&);

}  // namespace quarry
