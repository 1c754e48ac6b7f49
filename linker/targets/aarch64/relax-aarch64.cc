// The AArch64 relaxation passes: stub groups, the sections that carry their
// stub tables, the scan of B/BL relocations for branches that need a
// long-branch stub, and the Cortex-A53 erratum scan. The layout calls
// do_relax after each layout of the output sections; a pass that grows a
// table asks for another. Objects are scanned side by side, each into a
// list of requests of its own; the requests then enter the tables one
// object after another in input order, so that the stubs' places do not
// depend on the thread count.
#include "linker/targets/aarch64/relax-aarch64.h"

#include <cstring>
#include <string>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/worker-team.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/output-file.h"
#include "linker/input/sized-relobj.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/aarch64/erratum-aarch64.h"
#include "linker/targets/aarch64/insn-aarch64.h"
#include "linker/targets/aarch64/relobj-aarch64.h"
#include "linker/targets/aarch64/reloc-numbers-aarch64.h"
#include "linker/targets/aarch64/reloc-types-aarch64.h"
#include "linker/targets/aarch64/reloc-values-aarch64.h"
#include "linker/targets/aarch64/settings-aarch64.h"
#include "linker/targets/aarch64/target-aarch64.h"
#include "linker/targets/stub-scan.h"

namespace quarry {

namespace {

bool output_is_pic() {
  const Reloc_settings& options = reloc_settings();
  return options.shared || options.pie;
}

// Every output section of an AArch64 link is one of these; it adds
// nothing to the generic section but the grouping done on it.
class AArch64_output_section : public Output_section {
 public:
  using Output_section::Output_section;
};

}  // namespace

// The target's side.

template <int size, bool big_endian>
Object* Target_aarch64<size, big_endian>::do_make_elf_object(const std::string& name, Input_file* input_file,
                                                             off_t offset, const unsigned char* ehdr, int size_of_input,
                                                             bool big_endian_input) {
  if (size_of_input != size || big_endian_input != big_endian) return nullptr;
  return make_aarch64_object(name, input_file, offset, ehdr, size, big_endian);
}

template <int size, bool big_endian>
Output_section* Target_aarch64<size, big_endian>::do_create_output_section(const char* name, uint32_t type,
                                                                           uint64_t flags) {
  return new AArch64_output_section(name, type, flags);
}

template <int size, bool big_endian>
bool Target_aarch64<size, big_endian>::do_relaxation_wanted() const {
  return !reloc_settings().relocatable;
}

template <int size, bool big_endian>
AArch64_input_section<size, big_endian>* Target_aarch64<size, big_endian>::replaced_input_section(
    const Relobj* object, unsigned int shndx) const {
  if (replaced_input_sections_.empty()) return nullptr;
  auto found = replaced_input_sections_.find({object, shndx});
  return found == replaced_input_sections_.end() ? nullptr : found->second;
}

template <int size, bool big_endian>
Stub_table<size, big_endian>* Target_aarch64<size, big_endian>::stub_table_for(const Relobj* object,
                                                                               unsigned int shndx) const {
  const auto* aarch64 = dynamic_cast<const AArch64_relobj<size, big_endian>*>(object);
  if (aarch64 == nullptr || shndx >= aarch64->shnum()) return nullptr;
  return aarch64->stub_table(shndx);
}

template <int size, bool big_endian>
AArch64_stub_kind Target_aarch64<size, big_endian>::branch_stub_kind(const Stub_table<size, big_endian>* table,
                                                                     uint32_t code, uint64_t place,
                                                                     uint64_t destination, Reloc_stub_key* key) const {
  const bool pic = output_is_pic();
  AArch64_stub_kind kind = stub_type_for_reloc(code, place, destination, pic);
  if (kind == stub_page_branch) {
    // The page is measured from the branch, but the ADRP sits in the stub,
    // up to a group away: when the stub's page cannot reach the
    // destination's, the long form goes there instead.
    key->kind = kind;
    const Reloc_stub<size, big_endian>* stub = table->lookup_reloc_stub(*key);
    const uint64_t at =
        stub != nullptr ? table->stub_address(stub) : table->address() + table->next_reloc_stub_offset();
    if (!aarch64::adrp_in_range(aarch64::page_delta(destination, at)))
      kind = pic ? stub_relative_branch : stub_absolute_branch;
  }
  key->kind = kind;
  return kind;
}

template <int size, bool big_endian>
void Target_aarch64<size, big_endian>::group_sections(Output_section* os, uint64_t group_size,
                                                      std::vector<Output_relaxed_input_section*>* new_sections) {
  // Every table follows its group, so that its first branch reaches it.
  for (const Stub_group_span& span : plan_stub_groups(os, group_size, true))
    create_stub_group(os, span.first, span.last, new_sections);
}

template <int size, bool big_endian>
void Target_aarch64<size, big_endian>::create_stub_group(Output_section* os, size_t first, size_t last,
                                                         std::vector<Output_relaxed_input_section*>* new_sections) {
  const std::vector<Input_section>& members = os->input_sections();
  const Input_section& owner_member = members[last];
  if (owner_member.is_relaxed() || !owner_member.is_input_section()) internal_unreachable();
  auto* owner = new AArch64_input_section<size, big_endian>(owner_member.relobj(), owner_member.shndx());
  owner->init();
  if (!replaced_input_sections_.emplace(std::make_pair(owner->relobj(), owner->shndx()), owner).second)
    internal_unreachable();
  new_sections->push_back(owner);
  auto* table = new Stub_table<size, big_endian>(owner);
  owner->set_group_stub_table(table);
  // Only a grown table is placed by the passes; until then it stands
  // right after its owner.
  owner->place_table();
  stub_table_list_.push_back(table);
  for (size_t k = first; k <= last; ++k) {
    const Input_section& member = members[k];
    if (!member.is_input_section() && !member.is_relaxed()) continue;
    auto* object = dynamic_cast<AArch64_relobj<size, big_endian>*>(member.relobj());
    if (object != nullptr) object->set_stub_table(member.shndx(), table);
  }
}

namespace {

// What the scan of one object asks of the tables.
template <int size, bool big_endian>
struct Object_requests {
  struct Erratum_request {
    unsigned int shndx;
    uint64_t address;
    aarch64::Erratum_hit hit;
  };
  struct Stub_request {
    Stub_table<size, big_endian>* table;
    Reloc_stub_key key;
    uint64_t destination;
  };
  std::vector<Erratum_request> errata;
  std::vector<Stub_request> stubs;
};

// The scan of one object, on any thread: it reads the object, the symbol
// table, the layout and the tables as the last pass left them, and writes
// only REQUESTS and the erratum stubs of this object.
template <int size, bool big_endian>
class Object_scan {
 public:
  using Address = typename elf::Elf_types<size>::Addr;
  using Shdr = elf::Shdr<size, big_endian>;
  using Rela = elf::Rela<size, big_endian>;
  static constexpr int shdr_size = elf::Elf_sizes<size>::shdr_size;

  // FIRST_PASS: the scan of the link's first pass, which reports what
  // every pass finds again.
  Object_scan(Target_aarch64<size, big_endian>* target, Global_symbol_table* symtab,
              AArch64_relobj<size, big_endian>* object, bool first_pass, Object_requests<size, big_endian>* out)
      : target_(target), symtab_(symtab), object_(object), first_pass_(first_pass), out_(out) {}

  void run() {
    const unsigned int shnum = object_->shnum();
    if (shnum <= 1) return;
    headers_ = section_headers(object_);
    const bool errata = aarch64_settings().erratum_fixes();
    for (unsigned int i = 1; i < shnum; ++i) {
      Shdr shdr(headers_ + static_cast<size_t>(i) * shdr_size);
      if (errata) scan_errata(i, shdr);
      // ILP32 links make no long-branch stubs.
      if (size == 64 && shdr.get_sh_type() == elf::SHT_RELA) scan_relocs(i, shdr);
    }
  }

 private:
  // The address of section SHNDX in this pass; false for a section with no
  // single place (merged data) or none at all.
  bool section_address(unsigned int shndx, uint64_t* address) const { return holder_address(object_, shndx, address); }

  bool scannable(unsigned int shndx, const Shdr& shdr) const {
    return shdr.get_sh_size() != 0 && shdr.get_sh_type() == elf::SHT_PROGBITS &&
           object_->do_output_section(shndx) != nullptr && !section_was_folded(symtab_, object_, shndx);
  }

  void scan_errata(unsigned int shndx, const Shdr& shdr) {
    if ((shdr.get_sh_flags() & (elf::SHF_ALLOC | elf::SHF_EXECINSTR)) == 0 || !scannable(shndx, shdr)) return;
    uint64_t address;
    if (!section_address(shndx, &address)) return;
    // Sites move with their section between passes; their stubs follow.
    if (Stub_table<size, big_endian>* table = object_->stub_table(shndx)) {
      auto range = table->erratum_stubs_of_section(object_, shndx);
      for (auto it = range.first; it != range.second; ++it) {
        (*it)->set_erratum_address(static_cast<Address>(address + (*it)->insn_offset()));
        (*it)->set_destination_address(static_cast<Address>(address + (*it)->insn_offset() + 4));
      }
    }
    const auto& marks = object_->mapping_symbols();
    auto it = marks.lower_bound({shndx, 0});
    if (it == marks.end() || it->first.first != shndx) return;
    uint64_t length = 0;
    const unsigned char* contents = object_->section_contents(shndx, &length, false);
    if (contents == nullptr) return;
    const bool fix_843419 = aarch64_settings().fix_cortex_a53_843419;
    const bool fix_835769 = aarch64_settings().fix_cortex_a53_835769;
    std::vector<aarch64::Erratum_hit> hits;
    for (; it != marks.end() && it->first.first == shndx; ++it) {
      if (it->second != 'x') continue;
      auto next = std::next(it);
      uint64_t start = it->first.second;
      uint64_t end = next != marks.end() && next->first.first == shndx ? next->first.second : shdr.get_sh_size();
      // Marks past the section's bytes mark nothing that can be read.
      end = std::min<uint64_t>(end, length);
      if (start >= end) continue;
      hits.clear();
      aarch64::scan_erratum_span(contents, start, end, address, fix_843419, fix_835769, &hits);
      for (const aarch64::Erratum_hit& hit : hits) out_->errata.push_back({shndx, address + hit.insn_offset, hit});
    }
  }

  void scan_relocs(unsigned int reloc_shndx, const Shdr& shdr) {
    constexpr uint64_t entry_size = elf::Elf_sizes<size>::rela_size;
    const uint64_t sh_size = shdr.get_sh_size();
    if (sh_size == 0 || shdr.get_sh_entsize() != entry_size || sh_size % entry_size != 0) return;
    if (object_->adjust_section_index(shdr.get_sh_link()) != object_->symtab_shndx()) return;
    const unsigned int data_shndx = object_->adjust_section_index(shdr.get_sh_info());
    if (data_shndx == 0 || data_shndx >= object_->shnum()) return;
    Shdr data(headers_ + static_cast<size_t>(data_shndx) * shdr_size);
    if ((data.get_sh_flags() & elf::SHF_ALLOC) == 0 || !scannable(data_shndx, data)) return;
    Output_section* os = object_->do_output_section(data_shndx);
    if (strcmp(os->name(), ".eh_frame") == 0) return;
    uint64_t address;
    if (!section_address(data_shndx, &address)) return;
    if (!section_in_file(object_, shdr.get_sh_offset(), sh_size)) return;
    const unsigned char* relocs =
        object_->view(static_cast<off_t>(shdr.get_sh_offset()), static_cast<off_t>(sh_size), false, false);
    Stub_table<size, big_endian>* table = object_->stub_table(data_shndx);
    const uint32_t local_count = object_->local_symbol_count();
    Local_branch_destination locals_to(
        object_, symtab_, data_shndx, first_pass_,
        [this](const Relobj* holder, unsigned int shndx, uint64_t* at) { return holder_address(holder, shndx, at); });
    for (uint64_t k = 0; k < sh_size / entry_size; ++k) {
      Rela rela(relocs + k * entry_size);
      const uint64_t info = rela.get_r_info();
      const uint32_t code = static_cast<uint32_t>(info & 0xffffffff);
      if (code != elf::R_AARCH64_JUMP26 && code != elf::R_AARCH64_CALL26) continue;
      const uint32_t r_sym = static_cast<uint32_t>(info >> 32);
      const int64_t addend = rela.get_r_addend();
      const uint64_t place = address + rela.get_r_offset();
      uint64_t destination;
      Reloc_stub_key key;
      if (r_sym < local_count) {
        const auto& locals = object_->local_values();
        // A bad symbol index is the relocation's to report.
        if (r_sym >= locals.size()) continue;
        const auto& entry = locals[r_sym];
        uint64_t value;
        if (entry.is_ifunc && object_->local_has_plt_offset(r_sym)) {
          // A local IFUNC is called through its PLT entry, as the
          // relocation step sends it: the stub must lead there, and be
          // made when the entry is out of reach though the resolver is not.
          value = target_->do_plt_address_for_local(object_, r_sym);
        } else if (!locals_to.value(entry, r_sym, &value)) {
          continue;
        }
        destination = value + static_cast<uint64_t>(addend);
        key = local_stub_key(stub_none, object_, r_sym, addend);
      } else {
        const auto& globals = object_->global_symbols();
        if (r_sym - local_count >= globals.size() || globals[r_sym - local_count] == nullptr) continue;
        const Global_symbol* symbol = globals[r_sym - local_count];
        if (symbol->is_forwarder()) symbol = symtab_->resolve_forwards(symbol);
        const auto* gsym = static_cast<const Sized_global_symbol<size>*>(symbol);
        const AArch64_reloc_descriptor* row = aarch64_reloc_descriptors->find_descriptor(code);
        if (gsym->has_plt_offset() &&
            (gsym->type() == elf::STT_GNU_IFUNC ||
             (row != nullptr && gsym->resolves_through_plt(static_cast<int>(row->reference_kinds))))) {
          destination = target_->do_plt_address_for_global(gsym) + static_cast<uint64_t>(addend);
        } else if (gsym->is_undefined()) {
          if (link_params->is_debugging(DEBUG_TARGET))
            link_params->errors()->emit_debug("stub: not creating a stub for undefined symbol %s in file %s",
                                              gsym->name(), object_->name().c_str());
          continue;
        } else {
          uint64_t value;
          if (!global_branch_value(symtab_, object_, gsym, first_pass_, &value)) continue;
          destination = value + static_cast<uint64_t>(addend);
        }
        key = global_stub_key(stub_none, gsym, addend);
      }
      destination = static_cast<Address>(destination);
      if (aarch64::branch_reaches(place, destination)) continue;
      // A branch outside the grouped output sections has no table; the
      // relocation reports it out of range.
      if (table == nullptr) continue;
      if (target_->branch_stub_kind(table, code, place, destination, &key) == stub_none) continue;
      out_->stubs.push_back({table, key, destination});
    }
  }

  // The address of section SHNDX of HOLDER in this pass, also where a
  // stub owner replaced it.
  bool holder_address(const Relobj* holder, unsigned int shndx, uint64_t* address) const {
    return stub_pass_section_address(target_, holder, shndx, address);
  }

  Target_aarch64<size, big_endian>* target_;
  Global_symbol_table* symtab_;
  AArch64_relobj<size, big_endian>* object_;
  bool first_pass_;
  Object_requests<size, big_endian>* out_;
  const unsigned char* headers_ = nullptr;
};

}  // namespace

template <int size, bool big_endian>
bool Target_aarch64<size, big_endian>::do_relax(int pass, const Object_registry* objects, Global_symbol_table* symtab,
                                                Output_layout* layout, const Task*) {
  if (reloc_settings().relocatable) internal_unreachable();
  const Aarch64_settings& options = aarch64_settings();
  const size_t object_count = objects->number_of_relobjs();
  std::vector<AArch64_relobj<size, big_endian>*> relobjs;
  relobjs.reserve(object_count);
  for (size_t i = 0; i < object_count; ++i) {
    Relobj* object = objects->relobj(i);
    if (!object->has_input_file()) internal_unreachable();
    // Plug-in placeholders have nothing to scan.
    if (auto* aarch64 = dynamic_cast<AArch64_relobj<size, big_endian>*>(object)) relobjs.push_back(aarch64);
  }
  Worker_team team(
      static_cast<unsigned>(std::min<size_t>(helper_threads(Helper_stage::middle), relobjs.size() / 16 + 1)));

  if (pass == 1) {
    // The sign of the option only ever said on which side of its group a
    // table goes; tables always follow their group.
    int64_t group_size = options.stub_group_size;
    if (group_size < 0) group_size = -group_size;
    if (group_size == 1) group_size = stub_group_size_default;
    stub_group_limit_ = group_size;
    std::vector<Output_section*> executable;
    layout->gather_executable_output_sections(&executable);
    for (Output_section* os : executable) {
      std::vector<Output_relaxed_input_section*> new_sections;
      group_sections(os, static_cast<uint64_t>(group_size), &new_sections);
      install_stub_owners(os, new_sections);
    }
    if (options.erratum_fixes())
      team.for_each_index(relobjs.size(), [&](size_t i) { relobjs[i]->read_mapping_symbols(); });
  } else {
    for (Stub_table<size, big_endian>* table : stub_table_list_) table->owner_section()->place_table();
  }

  // Nothing to find when no branch can need a stub and no erratum is
  // looked for: an ILP32 link without the fixes.
  const bool errata = options.erratum_fixes();
  if (stub_table_list_.empty() || (size == 32 && !errata)) return false;

  std::vector<Object_requests<size, big_endian>> requests(relobjs.size());
  team.for_each_index(relobjs.size(), [&](size_t i) {
    Object_scan<size, big_endian>(this, symtab, relobjs[i], pass == 1, &requests[i]).run();
  });

  for (size_t i = 0; i < relobjs.size(); ++i) {
    AArch64_relobj<size, big_endian>* object = relobjs[i];
    for (const auto& request : requests[i].errata) {
      const aarch64::Erratum_hit& hit = request.hit;
      uint32_t adrp_offset = hit.adrp_offset;
      if (hit.kind == stub_erratum_835769) adrp_offset = 0;
      // Later passes find the same sites again; each fix is reported once,
      // when its stub is made.
      const bool made = object->create_erratum_stub(request.shndx, hit.insn_offset,
                                                    static_cast<typename elf::Elf_types<size>::Addr>(request.address),
                                                    hit.insn, hit.kind, adrp_offset);
      if (made && hit.kind == stub_erratum_835769)
        report_info(_("Erratum 835769 found and fixed at \"%s\", section %d, offset 0x%08x."), object->name().c_str(),
                    static_cast<int>(request.shndx), hit.adrp_offset);
    }
    for (const auto& request : requests[i].stubs) {
      Reloc_stub<size, big_endian>* stub = request.table->lookup_reloc_stub(request.key);
      if (stub == nullptr) {
        stub = new Reloc_stub<size, big_endian>(static_cast<AArch64_stub_kind>(request.key.kind));
        request.table->add_reloc_stub(stub, request.key);
      }
      stub->set_destination_address(static_cast<typename elf::Elf_types<size>::Addr>(request.destination));
    }
  }

  bool again = false;
  for (Stub_table<size, big_endian>* table : stub_table_list_) {
    if (!table->recompute_size()) continue;
    // The owner takes its new size in place; the layout moves everything
    // after it in the next pass.
    regrow_stub_owner(table->owner_section());
    again = true;
  }
  return again;
}

#define QUARRY_INSTANTIATE_RELAX(size, big_endian)                                                                     \
  template Object* Target_aarch64<size, big_endian>::do_make_elf_object(const std::string&, Input_file*, off_t,        \
                                                                        const unsigned char*, int, bool);              \
  template Output_section* Target_aarch64<size, big_endian>::do_create_output_section(const char*, uint32_t,           \
                                                                                      uint64_t);                       \
  template bool Target_aarch64<size, big_endian>::do_relaxation_wanted() const;                                        \
  template bool Target_aarch64<size, big_endian>::do_relax(int, const Object_registry*, Global_symbol_table*,          \
                                                           Output_layout*, const Task*);                               \
  template AArch64_input_section<size, big_endian>* Target_aarch64<size, big_endian>::replaced_input_section(          \
      const Relobj*, unsigned int) const;                                                                              \
  template Stub_table<size, big_endian>* Target_aarch64<size, big_endian>::stub_table_for(const Relobj*, unsigned int) \
      const;                                                                                                           \
  template AArch64_stub_kind Target_aarch64<size, big_endian>::branch_stub_kind(                                       \
      const Stub_table<size, big_endian>*, uint32_t, uint64_t, uint64_t, Reloc_stub_key*) const;                       \
  template void Target_aarch64<size, big_endian>::group_sections(Output_section*, uint64_t,                            \
                                                                 std::vector<Output_relaxed_input_section*>*);         \
  template void Target_aarch64<size, big_endian>::create_stub_group(Output_section*, size_t, size_t,                   \
                                                                    std::vector<Output_relaxed_input_section*>*);

QUARRY_INSTANTIATE_RELAX(32, false)
QUARRY_INSTANTIATE_RELAX(32, true)
QUARRY_INSTANTIATE_RELAX(64, false)
QUARRY_INSTANTIATE_RELAX(64, true)

}  // namespace quarry
