// The ARM relaxation passes: stub groups, the scan of the branch
// relocations for branches that cannot reach their destination or must
// change instruction set where the branch cannot, and the measurement of
// the tables. The layout calls do_relax after each layout of the output
// sections; a pass that grows a table asks for another. Objects are
// scanned side by side, each into a list of requests of its own; the
// requests then enter the tables one object after another in input order,
// so that the stubs' places do not depend on the thread count.
#include "linker/targets/arm/relax-arm.h"

#include <cstring>
#include <memory>
#include <string>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/worker-team.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/input/sized-relobj.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/arm/cortex-a8-arm.h"
#include "linker/targets/arm/exidx-arm.h"
#include "linker/targets/arm/relobj-arm.h"
#include "linker/targets/arm/reloc-numbers-arm.h"
#include "linker/targets/arm/reloc-types-arm.h"
#include "linker/targets/arm/reloc-values-arm.h"
#include "linker/targets/arm/settings-arm.h"
#include "linker/targets/arm/target-arm.h"
#include "linker/targets/stub-scan.h"

namespace quarry {

int64_t arm_stub_group_size(int option_value, bool fix_cortex_a8, bool* stubs_after) {
  *stubs_after = option_value < 0;
  int64_t size = option_value < 0 ? -static_cast<int64_t>(option_value) : option_value;
  if (size == 1) size = arm_stub_group_size_default;
  if (fix_cortex_a8) {
    // The erratum stubs must follow the branches they repeat.
    *stubs_after = true;
    size = std::max(size, arm_cortex_a8_group_size_floor);
  }
  return size;
}

template <bool big_endian>
Arm_input_section<big_endian>* Target_arm<big_endian>::replaced_input_section(const Relobj* object,
                                                                              unsigned int shndx) const {
  if (arm_input_sections_.empty()) return nullptr;
  auto found = arm_input_sections_.find({object, shndx});
  return found == arm_input_sections_.end() ? nullptr : found->second;
}

template <bool big_endian>
void Target_arm<big_endian>::group_sections(Output_section* os, uint64_t group_size, bool stubs_after,
                                            std::vector<Output_relaxed_input_section*>* new_sections) {
  const std::vector<Input_section>& members = os->input_sections();
  for (const Stub_group_span& span : plan_stub_groups(os, group_size, stubs_after)) {
    const Input_section& owner_member = members[span.owner];
    Arm_input_section<big_endian>* owner;
    if (owner_member.is_relaxed()) {
      owner = dynamic_cast<Arm_input_section<big_endian>*>(owner_member.output_section_data());
      if (owner == nullptr) internal_unreachable();
    } else {
      if (!owner_member.is_input_section()) internal_unreachable();
      owner = new Arm_input_section<big_endian>(owner_member.relobj(), owner_member.shndx());
      owner->init();
      if (!arm_input_sections_.emplace(std::make_pair(owner->relobj(), owner->shndx()), owner).second)
        internal_unreachable();
      new_sections->push_back(owner);
    }
    auto* table = new arm::Stub_table<big_endian>(owner);
    owner->set_group_stub_table(table);
    // Until it grows the table stands right behind its owner's bytes.
    owner->place_table();
    stub_tables_.push_back(table);
    for (size_t k = span.first; k <= span.last; ++k) {
      const Input_section& member = members[k];
      if (!member.is_input_section() && !member.is_relaxed()) continue;
      auto* object = dynamic_cast<Arm_relobj<big_endian>*>(member.relobj());
      if (object != nullptr) object->set_stub_table(member.shndx(), table);
    }
  }
}

namespace {

using namespace elf;

bool is_stub_branch(unsigned int type) {
  switch (type) {
    case R_ARM_THM_CALL:
    case R_ARM_THM_JUMP24:
    case R_ARM_PLT32:
    case R_ARM_CALL:
    case R_ARM_JUMP24:
      return true;
    default:
      return false;
  }
}

bool is_arm_branch(unsigned int type) { return type == R_ARM_PLT32 || type == R_ARM_CALL || type == R_ARM_JUMP24; }

bool is_thumb_branch(unsigned int type) {
  return type == R_ARM_THM_CALL || type == R_ARM_THM_XPC22 || type == R_ARM_THM_JUMP24 || type == R_ARM_THM_JUMP19;
}

template <bool big_endian>
struct Stub_request {
  arm::Stub_table<big_endian>* table;
  arm::Reloc_stub::Key key;
  uint32_t destination;  // with the Thumb bit
};

template <bool big_endian>
struct Cortex_a8_request {
  arm::Stub_table<big_endian>* table;
  unsigned int shndx;
  uint32_t address;
  arm::Cortex_a8_hit hit;
};

template <bool big_endian>
struct V4bx_request {
  arm::Stub_table<big_endian>* table;
  uint32_t reg;
};

template <bool big_endian>
struct Object_requests {
  std::vector<Stub_request<big_endian>> stubs;
  std::vector<Cortex_a8_request<big_endian>> cortex_a8;
  std::vector<V4bx_request<big_endian>> v4bx;
};

// The scan of one object, on any thread: it reads the object, the symbol
// table, the layout and the tables as the last pass left them, and writes
// only OUT.
template <bool big_endian>
class Object_stub_scan {
 public:
  using Shdr = elf::Shdr<32, big_endian>;
  using Rel = elf::Rel<32, big_endian>;
  using Ops = arm::Arm_reloc_ops<big_endian>;
  static constexpr int shdr_size = elf::Elf_sizes<32>::shdr_size;

  // FIRST_PASS: the scan of the link's first pass, which reports what
  // every pass finds again.
  Object_stub_scan(Target_arm<big_endian>* target, Global_symbol_table* symtab, Arm_relobj<big_endian>* object,
                   const arm::Branch_arch& arch, bool fix_a8, bool first_pass, Object_requests<big_endian>* out)
      : target_(target),
        symtab_(symtab),
        object_(object),
        arch_(arch),
        fix_a8_(fix_a8),
        first_pass_(first_pass),
        out_(out) {}

  void run() {
    const unsigned int shnum = object_->shnum();
    if (shnum <= 1) return;
    headers_ = section_headers(object_);
    for (unsigned int i = 1; i < shnum; ++i) {
      Shdr shdr(headers_ + static_cast<size_t>(i) * shdr_size);
      if (shdr.get_sh_type() == SHT_REL) scan_relocs(shdr);
    }
    // The erratum scan knows which of this object's branches got stubs.
    if (fix_a8_)
      for (unsigned int i = 1; i < shnum; ++i) scan_cortex_a8(i, Shdr(headers_ + static_cast<size_t>(i) * shdr_size));
  }

 private:
  // The address of section SHNDX in this pass; false for a section with no
  // single place (merged data) or none at all.
  bool section_address(const Relobj* object, unsigned int shndx, uint64_t* address) const {
    return stub_pass_section_address(target_, object, shndx, address);
  }

  bool candidate(unsigned int shndx, const Shdr& shdr) const {
    return shdr.get_sh_size() != 0 && (shdr.get_sh_flags() & SHF_ALLOC) != 0 && shdr.get_sh_type() == SHT_PROGBITS &&
           object_->do_output_section(shndx) != nullptr && !section_was_folded(symtab_, object_, shndx);
  }

  void scan_relocs(const Shdr& shdr) {
    constexpr uint64_t entry_size = elf::Elf_sizes<32>::rel_size;
    const uint64_t sh_size = shdr.get_sh_size();
    if (sh_size == 0 || shdr.get_sh_entsize() != entry_size || sh_size % entry_size != 0) return;
    if (object_->adjust_section_index(shdr.get_sh_link()) != object_->symtab_shndx()) return;
    const unsigned int data_shndx = object_->adjust_section_index(shdr.get_sh_info());
    if (data_shndx == 0 || data_shndx >= object_->shnum()) return;
    Shdr data(headers_ + static_cast<size_t>(data_shndx) * shdr_size);
    if (!candidate(data_shndx, data)) return;
    uint64_t address;
    if (!section_address(object_, data_shndx, &address)) return;
    arm::Stub_table<big_endian>* table = object_->stub_table(data_shndx);
    // A branch outside the grouped output sections has no table; the
    // relocation reports it out of range.
    if (table == nullptr) return;
    if (!section_in_file(object_, shdr.get_sh_offset(), sh_size)) return;
    const unsigned char* relocs =
        object_->view(static_cast<off_t>(shdr.get_sh_offset()), static_cast<off_t>(sh_size), false, false);
    uint64_t contents_size = 0;
    const unsigned char* contents = object_->section_contents(data_shndx, &contents_size, false);
    if (contents == nullptr) return;
    const uint32_t local_count = object_->local_symbol_count();
    Local_branch_destination locals_to(
        object_, symtab_, data_shndx, first_pass_,
        [this](const Relobj* holder, unsigned int shndx, uint64_t* at) { return section_address(holder, shndx, at); });
    for (uint64_t k = 0; k < sh_size / entry_size; ++k) {
      Rel rel(relocs + k * entry_size);
      const uint32_t info = rel.get_r_info();
      const unsigned int type = target_->effective_type(info & 0xff);
      const bool stub_branch = is_stub_branch(type);
      const uint64_t r_offset = rel.get_r_offset();
      if (type == R_ARM_V4BX) {
        // ARMv4 has no BX that interworks: BX Rn goes to a veneer that
        // tests bit 0 of Rn, one veneer per register and group.
        if (arm_settings().v4bx_fix != 2 || r_offset > contents_size || contents_size - r_offset < 4) continue;
        const uint32_t reg = Ops::read32(contents + r_offset) & 0xf;
        if (reg != 15) out_->v4bx.push_back({table, reg});
        continue;
      }
      const uint32_t place = static_cast<uint32_t>(address + r_offset);
      // Thumb branches that end a page are recorded for the erratum scan.
      const bool a8_record = fix_a8_ && is_thumb_branch(type) && (place & 0xfff) == 0xffe;
      if (!stub_branch && !a8_record) continue;
      // A bad offset is the relocation's to report.
      if (r_offset > contents_size || contents_size - r_offset < 4) continue;
      const unsigned char* insn = contents + r_offset;
      const int32_t addend = is_arm_branch(type)        ? Ops::arm_branch_addend(insn)
                             : type == R_ARM_THM_JUMP19 ? Ops::thumb_cond_branch_addend(insn)
                                                        : Ops::thumb_branch24_addend(insn);
      const uint32_t r_sym = info >> 8;
      uint32_t value;
      bool thumb;
      arm::Reloc_stub::Key key;
      if (r_sym < local_count) {
        const auto& locals = object_->local_values();
        if (r_sym >= locals.size()) continue;
        const auto& entry = locals[r_sym];
        // The kind of code a section symbol names cannot be told.
        if (entry.is_section_symbol) continue;
        if (entry.is_ifunc && object_->local_has_plt_offset(r_sym)) {
          value = static_cast<uint32_t>(target_->do_plt_address_for_local(object_, r_sym));
          thumb = false;
        } else {
          uint64_t v;
          if (!locals_to.value(entry, r_sym, &v)) continue;
          value = static_cast<uint32_t>(v);
          thumb = object_->local_symbol_is_thumb_function(r_sym);
        }
        key = arm::Reloc_stub::local_key(arm::stub_none, object_, r_sym, addend);
      } else {
        const auto& globals = object_->global_symbols();
        if (r_sym - local_count >= globals.size() || globals[r_sym - local_count] == nullptr) continue;
        const Global_symbol* symbol = globals[r_sym - local_count];
        if (symbol->is_forwarder()) symbol = symtab_->resolve_forwards(symbol);
        const auto* gsym = static_cast<const Sized_global_symbol<32>*>(symbol);
        const int kinds = arm::reference_kinds(type);
        if (gsym->has_plt_offset() && gsym->resolves_through_plt(kinds)) {
          value = static_cast<uint32_t>(target_->do_plt_address_for_global(gsym));
          thumb = false;
        } else if (gsym->is_undefined()) {
          // A call to an undefined weak symbol becomes a NOP; others are
          // reported.
          continue;
        } else {
          uint64_t v;
          if (!global_branch_value(symtab_, object_, gsym, first_pass_, &v)) continue;
          value = static_cast<uint32_t>(v);
          thumb = gsym->type() == STT_ARM_TFUNC || (gsym->type() == STT_FUNC && (value & 1) != 0);
        }
        key = arm::Reloc_stub::global_key(arm::stub_none, gsym, addend);
      }
      if (thumb) value &= ~1u;
      const uint32_t destination = value + static_cast<uint32_t>(addend) + (is_arm_branch(type) ? 8u : 4u);
      const arm::Arm_stub_kind kind =
          stub_branch ? arm::branch_stub_kind_for_reloc(type, place, destination, thumb, arch_) : arm::stub_none;
      if (a8_record) records_[place] = {kind != arm::stub_none, type, destination | (thumb ? 1u : 0u)};
      if (kind == arm::stub_none) continue;
      key.kind = kind;
      out_->stubs.push_back({table, key, destination | (thumb ? 1u : 0u)});
    }
  }

  void scan_cortex_a8(unsigned int shndx, const Shdr& shdr) {
    if ((shdr.get_sh_flags() & SHF_EXECINSTR) == 0 || !candidate(shndx, shdr)) return;
    uint64_t address;
    if (!section_address(object_, shndx, &address)) return;
    const uint32_t a = static_cast<uint32_t>(address);
    const uint32_t z = static_cast<uint32_t>(shdr.get_sh_size());
    // Code within one page has no page end to trip over.
    if ((a >> 12) == ((a + z - 1) >> 12)) return;
    const auto& marks = object_->mapping_symbols();
    auto it = marks.lower_bound({shndx, 0});
    if (it == marks.end() || it->first.first != shndx) return;
    uint64_t length = 0;
    const unsigned char* contents = object_->section_contents(shndx, &length, false);
    if (contents == nullptr) return;
    arm::Stub_table<big_endian>* table = object_->stub_table(shndx);
    std::vector<arm::Cortex_a8_hit> hits;
    const bool blx = arm::arch_allows_blx(arch_.arch, arch_.fix_arm1176);
    for (; it != marks.end() && it->first.first == shndx; ++it) {
      if (it->second != 't') continue;
      auto next = std::next(it);
      const uint32_t start = it->first.second;
      const uint32_t end = next != marks.end() && next->first.first == shndx ? next->first.second : z;
      if (start >= end || ((a + start) >> 12) == ((a + end - 1) >> 12)) continue;
      hits.clear();
      arm::scan_span_for_cortex_a8_erratum(contents, std::min<uint64_t>(length, z), start, end, a, big_endian, blx,
                                           records_, &hits);
      // Code outside the grouped sections has nowhere to put a stub.
      if (table == nullptr) continue;
      for (const arm::Cortex_a8_hit& hit : hits) out_->cortex_a8.push_back({table, shndx, a + hit.offset, hit});
    }
  }

  Target_arm<big_endian>* target_;
  Global_symbol_table* symtab_;
  Arm_relobj<big_endian>* object_;
  const arm::Branch_arch& arch_;
  const bool fix_a8_;
  const bool first_pass_;
  Object_requests<big_endian>* out_;
  const unsigned char* headers_ = nullptr;
  arm::Cortex_a8_records records_;
};

}  // namespace

template <bool big_endian>
bool Target_arm<big_endian>::do_relax(int pass, const Object_registry* objects, Global_symbol_table* symtab,
                                      Output_layout* layout, const Task*) {
  const Reloc_settings& options = reloc_settings();
  if (options.relocatable) internal_unreachable();
  const size_t object_count = objects->number_of_relobjs();
  std::vector<Arm_relobj<big_endian>*> relobjs;
  relobjs.reserve(object_count);
  for (size_t i = 0; i < object_count; ++i) {
    Relobj* object = objects->relobj(i);
    if (!object->has_input_file()) internal_unreachable();
    // Plug-in placeholders have nothing to scan.
    if (auto* arm = dynamic_cast<Arm_relobj<big_endian>*>(object)) relobjs.push_back(arm);
  }
  Worker_team team(
      static_cast<unsigned>(std::min<size_t>(helper_threads(Helper_stage::middle), relobjs.size() / 16 + 1)));

  // A pass that changed the index tables asks for another layout.
  bool exidx_fixed = false;
  if (pass == 1) {
    bool stubs_after;
    const int64_t group_size = arm_stub_group_size(arm_settings().stub_group_size, fix_cortex_a8_on_, &stubs_after);
    std::vector<Output_section*> executable;
    layout->gather_executable_output_sections(&executable);
    for (Output_section* os : executable) {
      if (os->type() == SHT_ARM_EXIDX) continue;
      std::vector<Output_relaxed_input_section*> new_sections;
      group_sections(os, static_cast<uint64_t>(group_size), stubs_after, &new_sections);
      install_stub_owners(os, new_sections);
    }
    // The index tables follow their code, which is grouped now.
    for (Output_section* os : layout->section_list()) {
      if (os->type() != SHT_ARM_EXIDX) continue;
      arm::fix_exidx_coverage(this, layout, objects, symtab, arm_settings().merge_exidx_entries);
      exidx_fixed = true;
      break;
    }
  } else {
    for (arm::Stub_table<big_endian>* table : stub_tables_)
      static_cast<Arm_input_section<big_endian>*>(table->owner_section())->place_table();
  }
  // Local symbols of index tables dropped or shortened have no place to
  // point at; the last pass, with the tables placed, settles them.
  auto recount_locals = [&] {
    for (Arm_relobj<big_endian>* object : relobjs)
      if (object->local_symbol_count_stale()) object->update_output_local_symbol_count();
  };
  if (stub_tables_.empty()) {
    if (!exidx_fixed) recount_locals();
    return exidx_fixed;
  }
  // Cortex-A8 stubs come and go as branches move: each pass finds them
  // afresh.
  if (fix_cortex_a8_on_)
    for (arm::Stub_table<big_endian>* table : stub_tables_) table->remove_all_cortex_a8_stubs();

  const arm::Branch_arch arch = branch_arch();
  std::vector<Object_requests<big_endian>> requests(relobjs.size());
  team.for_each_index(relobjs.size(), [&](size_t i) {
    Object_stub_scan<big_endian>(this, symtab, relobjs[i], arch, fix_cortex_a8_on_, pass == 1, &requests[i]).run();
  });
  for (size_t i = 0; i < relobjs.size(); ++i) {
    for (const Stub_request<big_endian>& request : requests[i].stubs) {
      arm::Reloc_stub* stub = request.table->lookup_reloc_stub(request.key);
      if (stub == nullptr) {
        stub = new arm::Reloc_stub(static_cast<arm::Arm_stub_kind>(request.key.kind));
        request.table->add_reloc_stub(stub, request.key);
      }
      stub->set_destination_address(request.destination);
    }
    for (const V4bx_request<big_endian>& request : requests[i].v4bx)
      if (request.table->arm_v4bx_stub(request.reg) == nullptr)
        request.table->add_arm_v4bx_stub(std::make_unique<arm::Arm_v4bx_stub>(request.reg));
    for (const Cortex_a8_request<big_endian>& request : requests[i].cortex_a8)
      request.table->add_cortex_a8_stub(
          request.address,
          std::make_unique<arm::Cortex_a8_stub>(request.hit.kind, relobjs[i], request.shndx, request.address | 1,
                                                request.hit.destination, request.hit.insn));
  }

  // One table at a time, so that the layout moves everything behind a
  // table before the next one is measured. A link still unsettled after
  // that many passes (more tables grew than passes went by) measures
  // every table in each further pass. Stubs that come and go could move
  // the code forever: from the fourth pass on tables only grow, and a
  // link that still moves after twice as many passes gives up.
  constexpr int one_table_passes = 16;
  constexpr int pass_limit = 2 * one_table_passes;
  bool again = false;
  for (arm::Stub_table<big_endian>* table : stub_tables_) {
    if (!table->measure(pass >= 4)) continue;
    regrow_stub_owner(table->owner_section());
    again = true;
    if (pass < one_table_passes) break;
  }
  // Tables that grew in this pass have no place in its layout: the link
  // ends here.
  if (again && pass >= pass_limit) report_fatal(_("ARM relaxation did not converge after %d passes"), pass_limit);
  if (again || exidx_fixed) return true;
  for (arm::Stub_table<big_endian>* table : stub_tables_) {
    table->finalize_stubs();
    for (const auto& [address, stub] : table->cortex_a8_stubs()) {
      auto* object = static_cast<Arm_relobj<big_endian>*>(stub->relobj());
      // A section too large for its group leaves its table out of reach
      // of the branches at its start.
      if (!table->cortex_a8_stub_in_reach(*stub)) {
        uint64_t section_address = 0;
        stub_pass_section_address(this, object, stub->shndx(), &section_address);
        report_warning(_("%s: cannot fix the Cortex-A8 erratum of the branch at offset 0x%x of "
                         "section %s: its stub is out of reach"),
                       object->name().c_str(), (stub->source_address() & ~1u) - static_cast<uint32_t>(section_address),
                       object->section_name(stub->shndx()).c_str());
        stub->set_left_unfixed();
        continue;
      }
      object->mark_cortex_a8_fix(stub->shndx());
    }
  }
  recount_locals();
  return false;
}

#define QUARRY_INSTANTIATE_ARM_RELAX(big_endian)                                                                      \
  template Arm_input_section<big_endian>* Target_arm<big_endian>::replaced_input_section(const Relobj*, unsigned int) \
      const;                                                                                                          \
  template void Target_arm<big_endian>::group_sections(Output_section*, uint64_t, bool,                               \
                                                       std::vector<Output_relaxed_input_section*>*);                  \
  template bool Target_arm<big_endian>::do_relax(int, const Object_registry*, Global_symbol_table*, Output_layout*,   \
                                                 const Task*);

QUARRY_INSTANTIATE_ARM_RELAX(false)
QUARRY_INSTANTIATE_ARM_RELAX(true)

}  // namespace quarry
