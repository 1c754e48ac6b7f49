// The PowerPC relaxation passes: the branches the scan recorded become
// plt-call and long-branch stubs in the tables of their stub groups, the
// far destinations get .branch_lt slots, and the layout is done again
// until no table and no slot count changes. Every executable output
// section is cut into groups of input sections, in address order, each
// within the group size of its table, which lies behind the group's owner;
// sections after the owner join while they lie within the size behind the
// stubs. A section with 14-bit conditional branches shrinks its group to
// what those reach. A branch that still cannot reach its table makes the
// next pass regroup with groups of 3/4 the size, at most twice a link.
// The records enter the tables one after another in scan order, so that
// the stubs' places do not depend on the thread count.
#include <algorithm>
#include <cstring>
#include <string>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/worker-team.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/input/sized-relobj.h"
#include "linker/relocs/target-reloc.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/powerpc/relax-powerpc.h"
#include "linker/targets/powerpc/relobj-powerpc.h"
#include "linker/targets/powerpc/reloc-numbers-powerpc.h"
#include "linker/targets/powerpc/reloc-types-powerpc.h"
#include "linker/targets/powerpc/reloc-values-powerpc.h"
#include "linker/targets/powerpc/settings-powerpc.h"
#include "linker/targets/powerpc/stub-powerpc.h"
#include "linker/targets/powerpc/target-powerpc.h"
#include "linker/targets/stub-groups.h"
#include "linker/targets/stub-scan.h"

namespace quarry {

namespace {

bool output_is_pic() { return reloc_settings().shared || reloc_settings().pie; }

// link_params can still be null, so it is tested before use.
bool debugging() { return link_params != nullptr && link_params->is_debugging(DEBUG_TARGET); }

// The functions that start threads (a program naming one may run lazy
// binding on several threads at once). timer_create is the C library's
// name of what the list has long called create_timer.
const char* const thread_starter_names[] = {
    "pthread_create",
    "_ZNSt6thread15_M_start_threadESt10shared_ptrINS_10_Impl_baseEE",
    "aio_init",
    "aio_read",
    "aio_write",
    "aio_fsync",
    "lio_listio",
    "mq_notify",
    "create_timer",
    "timer_create",
    "getaddrinfo_a",
    "GOMP_parallel",
    "GOMP_parallel_start",
    "GOMP_parallel_loop_static",
    "GOMP_parallel_loop_static_start",
    "GOMP_parallel_loop_dynamic",
    "GOMP_parallel_loop_dynamic_start",
    "GOMP_parallel_loop_guided",
    "GOMP_parallel_loop_guided_start",
    "GOMP_parallel_loop_runtime",
    "GOMP_parallel_loop_runtime_start",
    "GOMP_parallel_sections",
    "GOMP_parallel_sections_start",
    "__go_go",
};

// The offset of an ELFv2 function's local entry from its global entry.
uint64_t local_entry_offset(unsigned char st_other) { return (uint64_t{1} << ((st_other >> 5) & 7)) & ~uint64_t{3}; }

}  // namespace

namespace powerpc {

// Takes the sections in address order and decides whether each joins the current group. Before the
// stubs, each section that fits becomes the new owner, so the table moves back with it. The first
// one that does not fit may open the part after the stubs, where the owner stays fixed. A false
// result means a new group has begun with this section as owner. The very first call returns true,
// so the caller must also check for an empty owner list.
bool Stub_grouper::can_add(const Output_section* os, uint64_t start, uint64_t size, bool whole, bool has14,
                           const char* object_name, const char* section_name) {
  const uint64_t end = start + size;
  uint32_t limit = full_group_size_;
  if (has14) {
    // Conditional branches with 14-bit fields reach 1/1024 as far as 24-bit ones: 0x1c00000
    // becomes 0x7000. The smaller size stays in force for the rest of the group, also for sections
    // without such branches.
    limit = full_group_size_ >> 10;
    group_size_ = limit;
  }
  if (size > limit && !suppress_size_warning_) report_warning(_("%s:%s exceeds group size"), object_name, section_name);
  if (debugging())
    link_params->errors()->emit_debug(
        "maybe add%s %s:%s size=%#llx total=%#llx", has14 ? " 14bit" : "", object_name, section_name,
        static_cast<unsigned long long>(size),
        static_cast<unsigned long long>(state_ == State::no_group ? size : end - group_start_));
  if (state_ == State::no_group) {
    // First section of the walk: there is no earlier group to close.
    owner_moved_ = true;
    owner_section_ = os;
    state_ = State::before_stubs;
    group_size_ = limit;
    group_start_ = start;
    return true;
  }
  owner_moved_ = false;
  // Unless groups may span output sections, a section from another output section starts a new
  // group at once.
  if (multi_section_ || os == owner_section_) {
    if (state_ == State::after_stubs) {
      if (end - group_start_ <= group_size_) return true;
    } else {
      // The pieces of a section taken as a whole stay together whatever the size. The owner keeps
      // moving to the latest piece, so that no table is put between them.
      if ((whole && os == owner_section_) || end - group_start_ <= group_size_) {
        owner_moved_ = true;
        owner_section_ = os;
        return true;
      }
      // The owner stays where it is and the measuring restarts at this section, which follows the
      // table. With a limit of 0x1c00000 and sections of 0x1000000 each, the first is the owner,
      // the second joins after the stubs, and the third, ending 0x2000000 past the new start,
      // opens another group.
      if (!stubs_always_after_ && size <= group_size_ && start - group_start_ <= group_size_) {
        if (debugging()) link_params->errors()->emit_debug("adding after stubs");
        state_ = State::after_stubs;
        group_start_ = start;
        return true;
      }
    }
  }
  if (debugging())
    link_params->errors()->emit_debug(multi_section_ || os == owner_section_ ? "nope, didn't fit\n"
                                                                             : "nope, new output section\n");
  // The limit is taken afresh here, so a 14-bit branch in the previous group no longer narrows
  // this one.
  state_ = State::before_stubs;
  group_size_ = limit;
  group_start_ = start;
  owner_section_ = os;
  owner_moved_ = true;
  return false;
}

}  // namespace powerpc

// A relocatable link keeps its branches as relocations; do_relax aborts if it is called for one.
template <int size, bool big_endian>
bool Target_powerpc<size, big_endian>::do_relaxation_wanted() const {
  return !reloc_settings().relocatable;
}

// Finds the stub owner that has taken the place of an input section, or null if the section was
// never made an owner. Owners remain registered across regrouping, which lets group_sections reuse
// them.
template <int size, bool big_endian>
typename Target_powerpc<size, big_endian>::Stub_owner* Target_powerpc<size, big_endian>::replaced_input_section(
    const Relobj* object, unsigned int shndx) const {
  if (replaced_input_sections_.empty()) return nullptr;
  auto found = replaced_input_sections_.find({object, shndx});
  return found == replaced_input_sections_.end() ? nullptr : found->second;
}

// A section stores an index into stub_table_list_, not a pointer, so its table can be looked up
// only after group_sections has refilled the list. An index past the end, as for a section in no
// group, gives null.
template <int size, bool big_endian>
typename Target_powerpc<size, big_endian>::Stubs* Target_powerpc<size, big_endian>::stub_table_for_section(
    const Relobj* object, unsigned int shndx) const {
  const auto* ppc = dynamic_cast<const Powerpc_relobj<size, big_endian>*>(object);
  if (ppc == nullptr) return nullptr;
  const uint32_t index = ppc->section_stub_table(shndx);
  return index < stub_table_list_.size() ? stub_table_list_[index] : nullptr;
}

// A sole table serves every caller. Otherwise the section's own table is used if requested and
// present, with the first table as the fallback; null comes back only when there are no tables.
template <int size, bool big_endian>
typename Target_powerpc<size, big_endian>::Stubs* Target_powerpc<size, big_endian>::plt_call_table_for(
    const Relobj* object, unsigned int shndx, bool own_section) const {
  if (stub_table_list_.empty()) return nullptr;
  if (stub_table_list_.size() == 1) return stub_table_list_[0];
  Stubs* table = own_section ? stub_table_for_section(object, shndx) : nullptr;
  return table != nullptr ? table : stub_table_list_[0];
}

// The records keep scan order, which later decides the order of the stubs. The 14-bit mark has to
// be set before group_sections runs, since it narrows the group.
template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::add_branch_record(Powerpc_relobj<size, big_endian>* object, unsigned int shndx,
                                                         uint64_t offset, unsigned int r_type, unsigned int r_sym,
                                                         uint64_t addend) {
  branch_records_.push_back({object, shndx, offset, r_type, r_sym, addend, false});
  if (powerpc::is_rel14(r_type)) object->mark_14bit_branch(shndx);
}

// True if the callee's three local-entry bits are 0 and it is really defined, or dynamic, as a
// function. It stays false until settle_localentry0_calls has enabled the feature. For a local
// symbol, IFUNCs and symbols without an ordinary section are ruled out too.
template <int size, bool big_endian>
bool Target_powerpc<size, big_endian>::is_localentry0_callee(const Global_symbol* symbol,
                                                             const Powerpc_relobj<size, big_endian>* object,
                                                             unsigned int r_sym) const {
  if (size != 64 || !elfv2() || !localentry0_calls_ok_) return false;
  if (symbol != nullptr)
    return symbol->type() == elf::STT_FUNC && !symbol->is_undefined() && !symbol->is_common() &&
           (symbol->st_other() >> 5) == 0;
  const auto& locals = object->local_values();
  if (r_sym >= locals.size()) return false;
  const auto& entry = locals[r_sym];
  return (object->local_st_other(r_sym) >> 5) == 0 && !entry.is_ifunc && entry.is_ordinary && entry.input_shndx != 0;
}

// Looks only at the newest record, so it must be called straight after add_branch_record for the
// same branch. It succeeds only for calls that go through the PLT and whose callee is not a
// localentry0 one. On false the record is unchanged.
template <int size, bool big_endian>
bool Target_powerpc<size, big_endian>::mark_toc_saved_call(Global_symbol_table* symtab,
                                                           Powerpc_relobj<size, big_endian>* object, unsigned int shndx,
                                                           uint64_t offset) {
  if (branch_records_.empty()) return false;
  Branch_record& record = branch_records_.back();
  if (record.object != object || record.shndx != shndx || record.offset != offset) return false;
  const unsigned int local_count = object->local_symbol_count();
  if (record.r_sym >= local_count) {
    const auto& globals = object->global_symbols();
    if (record.r_sym - local_count >= globals.size()) return false;
    const Global_symbol* symbol = globals[record.r_sym - local_count];
    if (symbol == nullptr) return false;
    // A forwarder stands for another symbol, whose PLT state is the one that counts.
    if (symbol->is_forwarder()) symbol = symtab->resolve_forwards(symbol);
    const auto* sized = static_cast<const Sized_global_symbol<size>*>(symbol);
    if (!sized->resolves_through_plt(powerpc::reloc_reference_flags(record.r_type, uses_descriptors()))) return false;
    if (is_localentry0_callee(symbol, object, 0)) return false;
  } else {
    if (!object->local_has_plt_offset(record.r_sym)) return false;
    if (is_localentry0_callee(nullptr, object, record.r_sym)) return false;
  }
  record.toc_saved = true;
  return true;
}

// The sites form a set, so entering the same place twice does no harm.
template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::add_toc_save_site(const Relobj* object, unsigned int shndx, uint64_t offset) {
  toc_save_sites_.insert({object, shndx, offset});
}

template <int size, bool big_endian>
bool Target_powerpc<size, big_endian>::is_toc_save_site(const Relobj* object, unsigned int shndx,
                                                        uint64_t offset) const {
  return !toc_save_sites_.empty() && toc_save_sites_.count({object, shndx, offset}) != 0;
}

// Runs once; later calls return at the flag. It enables localentry0 calls only on 64-bit ELFv2 and
// only if the option was both given and switched on. The warning does not undo this.
template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::settle_localentry0_calls(Global_symbol_table* symtab) {
  if (localentry0_calls_settled_) return;
  localentry0_calls_settled_ = true;
  const Powerpc_settings& options = powerpc_settings();
  if (size != 64 || !elfv2() || !options.plt_localentry_given || !options.plt_localentry) return;
  localentry0_calls_ok_ = true;
  // A dynamic linker that knows the tag checks what such calls assume.
  if (symtab->find_symbol_by_name("GLIBC_2.26", nullptr) == nullptr)
    report_warning(
        _("--plt-localentry is especially dangerous without ld.so support to detect "
          "ABI violations"));
}

// The answer depends on whether such a call was used, so it should be asked for only after
// relaxation has entered its stubs.
template <int size, bool big_endian>
int64_t Target_powerpc<size, big_endian>::do_dynamic_tag_custom_value(int64_t tag) const {
  if (tag == elf::DT_PPC64_OPT) return used_localentry0_call_ ? 4 : 0;
  return Target::do_dynamic_tag_custom_value(tag);
}

// Slots are 8 bytes each and numbered by first use. A duplicate destination fails to emplace and
// shares the existing slot. The map and the list must be cleared together, because the offset
// comes from the list's length.
template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::add_long_branch_slot(uint64_t destination) {
  if (long_branch_slots_.emplace(destination, static_cast<uint32_t>(8 * long_branch_slot_list_.size())).second)
    long_branch_slot_list_.push_back(destination);
}

template <int size, bool big_endian>
uint32_t Target_powerpc<size, big_endian>::find_long_branch_slot(uint64_t destination) const {
  auto found = long_branch_slots_.find(destination);
  return found == long_branch_slots_.end() ? Stubs::no_stub : found->second;
}

// Does nothing on 32-bit or when the section already exists. The section and its relocations hold
// a pointer to long_branch_slot_list_, so slots found in later passes show up without being passed
// on; only the entry count has to be set again.
template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::create_branch_table_section(Output_layout* layout) {
  if (size != 64 || brlt_ != nullptr) return;
  const bool pic = output_is_pic();
  brlt_ = new Output_data_brlt_powerpc<big_endian>(&long_branch_slot_list_);
  if (pic) {
    Reloc_section* rela_dyn = rela_dyn_section(layout);
    brlt_relocs_ = new Output_data_brlt_relocs<big_endian>(brlt_, &long_branch_slot_list_);
    if (Output_section* os = rela_dyn->output_section()) os->append_section_data(brlt_relocs_);
  }
  // Position-independent output fills the slots at load time: they take
  // no file space.
  if (pic && plt_ != nullptr && plt_->output_section() != nullptr) {
    plt_->output_section()->append_section_data(brlt_);
    return;
  }
  layout->place_section_data(".branch_lt", pic ? elf::SHT_NOBITS : elf::SHT_PROGBITS, elf::SHF_ALLOC | elf::SHF_WRITE,
                             brlt_, pic ? PLACE_SMALL_BSS : PLACE_SMALL_DATA, false);
}

// On ELFv1 a function symbol's value is the address of its descriptor in .opd, but a branch must
// go to the code that descriptor names. The value is replaced when it lies within .opd and left
// alone otherwise, still with true. False means the code's section has no address in the output,
// and then no stub is wanted.
template <int size, bool big_endian>
bool Target_powerpc<size, big_endian>::symval_for_branch(const Global_symbol_table* symtab, const Global_symbol* symbol,
                                                         const Powerpc_relobj<size, big_endian>* object,
                                                         uint64_t* value) const {
  if (symbol != nullptr) {
    if (symbol->source() != source_object) return true;
    Object* owner = symbol->object();
    if (owner == nullptr || owner->is_dynamic() || owner->as_pluginobj() != nullptr) return true;
    object = dynamic_cast<const Powerpc_relobj<size, big_endian>*>(owner);
    if (object == nullptr) return true;
  }
  const unsigned int opd = object->opd_shndx();
  if (opd == 0) return true;
  uint64_t opd_address;
  if (!stub_pass_section_address(this, object, opd, &opd_address)) return true;
  auto* reader = const_cast<Powerpc_relobj<size, big_endian>*>(object);
  // The lower bound is tested first, so the unsigned subtraction cannot wrap.
  if (*value < opd_address || *value - opd_address >= reader->section_size(opd)) return true;
  unsigned int code_shndx;
  uint64_t code_offset;
  if (!object->get_opd_ent(*value - opd_address, &code_shndx, &code_offset)) return true;
  // Absolute code is its own address; other reserved indexes place none.
  if (code_shndx >= object->shnum()) {
    if (code_shndx == elf::SHN_ABS) *value = code_offset;
    return true;
  }
  const Relobj* holder = object;
  auto* folded = const_cast<Powerpc_relobj<size, big_endian>*>(object);
  // A folded code section has no place of its own in the output. The address comes from the copy
  // that was kept, at the same offset.
  if (symtab != nullptr && section_was_folded(symtab, folded, code_shndx)) {
    auto kept = symtab->icf()->get_folded_section(folded, code_shndx);
    if (kept.first != nullptr) {
      holder = static_cast<const Relobj*>(kept.first);
      code_shndx = kept.second;
    }
  }
  uint64_t code_address;
  if (!stub_pass_section_address(this, holder, code_shndx, &code_address)) return false;
  *value = code_address + code_offset;
  return true;
}

// Walks the executable sections by address, gives each a group index and then sets up one table
// per group. The list of owners and stub_table_list_ must run in parallel, since the stored index
// refers to both; do_relax therefore empties the table list before a regrouping. A negative limit
// puts the tables behind their whole group, and its magnitude is the size.
template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::group_sections(Output_layout* layout, bool no_size_warning) {
  const int32_t limit = group_size_limit_;
  const uint32_t full = limit < 0 ? 0u - static_cast<uint32_t>(limit) : static_cast<uint32_t>(limit);
  powerpc::Stub_grouper grouper(full, limit < 0, no_size_warning, powerpc_settings().stub_group_multi);
  std::vector<Output_section*> sections;
  layout->gather_executable_output_sections(&sections);
  // Being stable, the sort leaves sections with equal addresses in their layout order.
  std::stable_sort(sections.begin(), sections.end(),
                   [](const Output_section* a, const Output_section* b) { return a->address() < b->address(); });
  // Each group's owner, as (output section, member index).
  std::vector<std::pair<Output_section*, size_t>> owners;
  for (Output_section* os : sections) {
    const bool whole = std::strcmp(os->name(), ".init") == 0 || std::strcmp(os->name(), ".fini") == 0;
    const std::vector<Input_section>& members = os->input_sections();
    for (size_t k = 0; k < members.size(); ++k) {
      const Input_section& member = members[k];
      if (!member.is_input_section() && !member.is_relaxed()) continue;
      auto* object = dynamic_cast<Powerpc_relobj<size, big_endian>*>(member.relobj());
      if (object == nullptr) continue;
      const unsigned int shndx = member.shndx();
      uint64_t start, length;
      // Each piece is measured as the full output section, so .init and .fini are not split.
      if (whole) {
        start = os->address();
        length = os->data_size();
      } else {
        // A section without an output address takes no part in the grouping.
        if (!stub_pass_section_address(this, object, shndx, &start)) continue;
        length = member.entry_final_size();
      }
      const bool fits = grouper.can_add(os, start, length, whole, object->has_14bit_branch(shndx),
                                        object->name().c_str(), object->section_name(shndx).c_str());
      // A new group adds an owner. A group whose owner moved overwrites the last entry, so in the
      // end it holds the section the table will follow.
      if (!fits || owners.empty())
        owners.emplace_back(os, k);
      else if (grouper.owner_moved())
        owners.back() = {os, k};
      // The index is that of the group just updated, and the table pushed for it below gets the
      // same position.
      object->set_section_stub_table(shndx, static_cast<uint32_t>(owners.size() - 1));
    }
  }
  // The new owners replace their input sections one output section at a
  // time, after the walk: the replacement rewrites the member lists.
  std::vector<Output_relaxed_input_section*> fresh;
  Output_section* fresh_section = nullptr;
  // Installs the collected owners of one output section. All owners of a section are adjacent in
  // the list, so its member indexes have been read by the time its members are rewritten.
  auto install = [&]() {
    if (fresh_section != nullptr) install_stub_owners(fresh_section, fresh);
    fresh.clear();
  };
  for (const auto& [os, k] : owners) {
    const Input_section& member = os->input_sections()[k];
    Stub_owner* owner = replaced_input_section(member.relobj(), member.shndx());
    // On a regrouping the section may already be an owner; its owner and table are then taken
    // over. A relaxed member that is not registered as an owner is an internal error.
    if (owner == nullptr) {
      if (!member.is_input_section()) internal_unreachable();
      owner = new Stub_owner(member.relobj(), member.shndx());
      owner->init();
      auto* table = new Stubs(this, owner, static_cast<uint32_t>(stub_table_list_.size()));
      owner->set_group_stub_table(table);
      owner->place_table();
      replaced_input_sections_.emplace(std::make_pair(owner->relobj(), owner->shndx()), owner);
      if (os != fresh_section) {
        install();
        fresh_section = os;
      }
      fresh.push_back(owner);
    }
    // Reused and new tables alike are listed in group order.
    stub_table_list_.push_back(owner->group_stub_table());
  }
  // The loop flushes only on a change of output section, so the last batch is still pending here.
  install();
}

// What RECORD asks of the tables in this pass, worked out on any thread:
// it reads the symbols, the objects and the layout, and writes only OUT.
template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::prepare_stub(const Branch_record& record, Stubs* only, Stubs* first,
                                                    Global_symbol_table* symtab, bool first_pass,
                                                    Stub_request* out) const {
  *out = Stub_request{};
  // Symbol indexes below the object's local count are locals and the rest are globals. An index
  // out of range, or an empty global, leaves the request at its default, for which make_stub does
  // nothing.
  const Powerpc_relobj<size, big_endian>* object = record.object;
  const unsigned int local_count = object->local_symbol_count();
  const Sized_global_symbol<size>* gsym = nullptr;
  if (record.r_sym >= local_count) {
    const auto& globals = object->global_symbols();
    if (record.r_sym - local_count >= globals.size()) return;
    const Global_symbol* symbol = globals[record.r_sym - local_count];
    if (symbol == nullptr) return;
    if (symbol->is_forwarder()) symbol = symtab->resolve_forwards(symbol);
    gsym = static_cast<const Sized_global_symbol<size>*>(symbol);
  }
  const unsigned int r_type = record.r_type;
  const bool branch = powerpc::reloc_is_branch(r_type);
  const bool pic = output_is_pic();
  uint64_t section_address;
  // A branch in no output section (dropped, or folded into another copy,
  // whose own branches count) needs nothing.
  if (!stub_pass_section_address(this, object, record.shndx, &section_address)) return;
  const uint64_t from = section_address + record.offset;
  Stubs* table = only;
  const int flags = powerpc::reloc_reference_flags(r_type, uses_descriptors());
  // Having a PLT offset is not enough for a global: unless it is an IFUNC, this particular kind of
  // reference must also resolve through the PLT. For a local, the offset alone decides.
  const bool through_plt = gsym != nullptr ? gsym->has_plt_offset() && (gsym->type() == elf::STT_GNU_IFUNC ||
                                                                        gsym->resolves_through_plt(flags))
                                           : object->local_has_plt_offset(record.r_sym);
  if (through_plt) {
    // The address of an ELFv2 function reached through the PLT is glink's
    // global entry stub, which the scan made.
    if (size == 64 && gsym != nullptr && elfv2() && !pic && !branch) return;
    // On 32-bit, a fixed-address program that takes a global function's address gets the first
    // table's stub whatever section asks, so the address is the same everywhere.
    if (table == nullptr && !(size == 32 && gsym != nullptr && !pic && !branch))
      table = stub_table_for_section(object, record.shndx);
    if (table == nullptr) table = first;
    // No code section got a stub group (a script made them all NOLOAD):
    // the call has nowhere to go through.
    if (table == nullptr) {
      out->kind = Stub_request::no_plt_table;
      return;
    }
    out->kind = Stub_request::plt_call;
    out->table = table;
    out->from = from;
    out->localentry0 = is_localentry0_callee(gsym, object, record.r_sym);
    // The key is built here, on the worker thread, and make_stub merely enters it.
    out->key = Stubs::plt_call_key(gsym, object, record.r_sym, r_type, record.addend);
    return;
  }
  // A reach of 0 marks a relocation type that needs no long-branch stub.
  const uint64_t reach = powerpc::stub_branch_reach(r_type);
  if (reach == 0) return;
  uint64_t to;
  {
    if (gsym != nullptr) {
      // Without a definition in this link there is no destination to measure.
      if (gsym->is_undefined() || gsym->is_from_dynobj()) return;
      if (gsym->source() == source_object) {
        Object* owner = gsym->object();
        if (owner == nullptr || owner->is_dynamic() || owner->as_pluginobj() != nullptr) return;
        bool is_ordinary;
        if (gsym->shndx(&is_ordinary) == 0 && is_ordinary) return;
      }
      if (!global_branch_value(symtab, object, gsym, first_pass, &to)) return;
      // A direct branch lands on the callee's local entry. An st_other of 0x60 holds 3 in its top
      // bits, and 1 << 3 gives 8 bytes; values 0 and 1 give no offset.
      if (size == 64) to += local_entry_offset(gsym->st_other());
    } else {
      const auto& locals = object->local_values();
      if (record.r_sym >= locals.size()) return;
      Local_branch_destination locals_to(record.object, symtab, record.shndx, first_pass,
                                         [this](const Relobj* holder, unsigned int shndx, uint64_t* at) {
                                           return stub_pass_section_address(this, holder, shndx, at);
                                         });
      if (!locals_to.value(locals[record.r_sym], record.r_sym, &to)) return;
      if (size == 64) to += local_entry_offset(object->local_st_other(record.r_sym));
    }
  }
  // The addend of a 32-bit R_PPC_PLTREL24 is not a displacement from the symbol, so it must not
  // shift the destination.
  if (!(size == 32 && r_type == elf::R_PPC_PLTREL24)) to += record.addend;
  if (size == 32) to &= 0xffffffffu;
  if (table == nullptr) table = stub_table_for_section(object, record.shndx);
  // Comes after the addend, because the descriptor is looked up from the finished address.
  if (size == 64 && uses_descriptors() && !symval_for_branch(symtab, gsym, object, &to)) return;
  // One unsigned comparison checks both directions. With a reach of 0x2000000, a distance of
  // 0x1fffffc gives 0x3fffffc and needs no stub, whereas 0x2000000 gives 0x4000000 and does. On
  // 32-bit the sum is cut to 32 bits first, so distances wrap with the address space.
  uint64_t d = to - from + reach;
  if (size == 32) d &= 0xffffffffu;
  if (d < 2 * reach) return;
  // Without a table the request still goes out, so that the warning is issued from the serial
  // loop.
  out->kind = table == nullptr ? Stub_request::no_table : Stub_request::long_branch;
  out->table = table;
  out->from = from;
  out->destination = to;
  // Marks a 64-bit branch to a global that is defined in the save_res_ data.
  out->save_res = size == 64 && gsym != nullptr && save_res_ != nullptr && gsym->source() == source_output_data &&
                  gsym->output_data() == save_res_;
}

// Enters the stub REQUEST asks for in its table, one record after another
// in scan order; false when the branch does not reach the stub.
template <int size, bool big_endian>
bool Target_powerpc<size, big_endian>::make_stub(const Branch_record& record, const Stub_request& request) {
  // This part changes the tables and reports messages, so it runs on one thread only. Just the two
  // stub kinds can return false. A missing table is reported and counts as done, because a smaller
  // group size would not help.
  Powerpc_relobj<size, big_endian>* object = record.object;
  Stubs* table = request.table;
  bool reaches = true;
  switch (request.kind) {
    case Stub_request::none:
      return true;
    case Stub_request::no_table:
      report_warning(_("%s:%s: branch in non-executable section, no long branch stub for you"), object->name().c_str(),
                     object->section_name(record.shndx).c_str());
      return true;
    case Stub_request::no_plt_table:
      report_error(_("%s:%s: call through the PLT from a section without a stub table"), object->name().c_str(),
                   object->section_name(record.shndx).c_str());
      return true;
    case Stub_request::plt_call:
      if (request.localentry0) note_localentry0_call();
      reaches =
          table->add_plt_call_stub(request.from, request.key, record.r_type, record.toc_saved, request.localentry0);
      break;
    case Stub_request::long_branch:
      reaches = table->add_long_branch_stub(request.from, request.destination, record.r_type, request.save_res);
      break;
  }
  if (!reaches && debugging())
    link_params->errors()->emit_debug(
        "branch at %s:%s+%#lx\ncan't reach stub attached to %s:%s", object->name().c_str(),
        object->section_name(record.shndx).c_str(), static_cast<unsigned long>(record.offset),
        table->owner_section()->relobj()->name().c_str(),
        table->owner_section()->relobj()->section_name(table->owner_section()->shndx()).c_str());
  return reaches;
}

// Called from the last pass only, since the symbols must describe the final tables. An explicit
// option decides; without one the symbols are made for 64-bit output, for position-independent
// output and when relocations are emitted.
template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::define_stub_symbols(Global_symbol_table* symtab) {
  const Powerpc_settings& options = powerpc_settings();
  const bool wanted =
      options.emit_stub_syms_given ? options.emit_stub_syms : size == 64 || output_is_pic() || options.emit_relocs;
  if (!wanted) return;
  for (Stubs* table : stub_table_list_) table->define_stub_symbols(symtab);
  if (glink_ == nullptr) return;
  // The 32-bit resolver is the last 64 bytes of .glink, so its symbol is placed 64 bytes back from
  // the end. On 64-bit it starts after the doubleword and spans 56 bytes, the 14 words of
  // glink64_words.
  const bool from_end = size == 32;
  Global_symbol* resolver = symtab->define_in_output_data(
      "__glink_PLTresolve", nullptr, origin_linker_other, glink_, size == 64 ? 8 : static_cast<uint64_t>(-64),
      size == 64 ? 56 : 64, elf::STT_NOTYPE, elf::STB_LOCAL, elf::STV_HIDDEN, 0, from_end, false);
  // Keeps the symbol out of the dynamic symbol table.
  if (resolver != nullptr) resolver->set_dynsym_index(-1U);
  if (size == 32) {
    Global_symbol* start =
        symtab->define_in_output_data("__glink", nullptr, origin_linker_other, glink_, 0, 0, elf::STT_NOTYPE,
                                      elf::STB_LOCAL, elf::STV_HIDDEN, 0, false, false);
    if (start != nullptr) start->set_dynsym_index(-1U);
  }
}

// Each pass rebuilds the stubs from the same branch records against the addresses of the latest
// layout. True asks for a new layout and another pass. False means that neither a table nor the
// slot count has changed, and only then are the stub symbols defined.
template <int size, bool big_endian>
bool Target_powerpc<size, big_endian>::do_relax(int pass, const Object_registry*, Global_symbol_table* symtab,
                                                Output_layout* layout, const Task*) {
  const Reloc_settings& options = reloc_settings();
  if (options.relocatable) internal_unreachable();
  if (pass == 1) {
    // Only ELFv1 stubs have a thread-safe form. The choice changes the stubs' length, so it is
    // made before any of them is entered. An explicit option wins.
    if (size == 64 && !elfv2()) {
      thread_safe_plt_ = powerpc_settings().plt_thread_safe;
      if (!powerpc_settings().plt_thread_safe_given) {
        // A shared library cannot tell whether the program that loads it starts threads, so it is
        // taken to do so.
        if (options.shared) {
          thread_safe_plt_ = true;
        } else {
          for (const char* name : thread_starter_names) {
            const Global_symbol* symbol = symtab->find_symbol_by_name(name, nullptr);
            // The name counts only if a regular object in the link mentions it; being known from a
            // shared library alone is not enough.
            if (symbol != nullptr && symbol->seen_in_regular() && symbol->seen_in_real_elf()) {
              thread_safe_plt_ = true;
              break;
            }
          }
        }
      }
    }
    int32_t limit = powerpc_settings().stub_group_size;
    // The values 1 and -1 ask for the default sizes, with the sign still choosing where the stubs
    // go. Both defaults lie below the 0x2000000 reach of a direct branch, which leaves room for
    // the stubs. As the user named no size, the warning about it is suppressed.
    const bool suppress = limit == 1 || limit == -1;
    if (limit == 1) limit = 0x1c00000;
    if (limit == -1) limit = -0x1e00000;
    group_size_limit_ = limit;
    group_sections(layout, suppress);
  } else if (relaxation_failed_ && failed_relaxation_passes_ <= 2) {
    // The last pass had a branch that could not reach its table. The groups are cut anew, so all
    // stubs and slots go. The old owners stay in the layout with emptied tables, and must be laid
    // out again at their new size before the list is cleared.
    long_branch_slots_.clear();
    long_branch_slot_list_.clear();
    for (Stubs* table : stub_table_list_) {
      table->discard_stubs(true);
      table->note_size_change();
      regrow_stub_owner(table->owner_section());
    }
    stub_table_list_.clear();
    // Dividing first avoids overflow, and the sign survives. The default 0x1c00000 becomes
    // 0x1500000 and, after a second failure, 0xfc0000.
    group_size_limit_ = group_size_limit_ / 4 * 3;
    report_info(_("%s: stub group size is too large; retrying with %#x"), linker_program_name,
                static_cast<uint32_t>(group_size_limit_));
    group_sections(layout, true);
  }
  // Every table stands behind its owner as this pass placed it.
  for (Stubs* table : stub_table_list_) table->owner_section()->place_table();
  // Read before the list is cleared below, to be compared with this pass's count. After a
  // regrouping it is 0, so any slot at all brings another pass.
  const size_t previous_slots = long_branch_slot_list_.size();
  if (pass > 1) {
    // Destinations move with the layout, so slots and stubs of the last pass may be stale and are
    // collected afresh.
    long_branch_slots_.clear();
    long_branch_slot_list_.clear();
    for (Stubs* table : stub_table_list_) table->discard_stubs(false);
  }
  // Reset only here, after the test above has read last pass's result.
  relaxation_failed_ = false;
  Stubs* first = stub_table_list_.empty() ? nullptr : stub_table_list_.front();
  // With a single table there is no need to look up each section's own.
  Stubs* only = stub_table_list_.size() == 1 ? first : nullptr;
  // The requests are worked out side by side, each thread taking the
  // records of whole objects (their records lie together, in scan order).
  stub_requests_.resize(branch_records_.size());
  // Each run is a stretch of neighbouring records of one object, as a pair of first index and end.
  // An object whose records are not adjacent would simply get several runs.
  std::vector<std::pair<size_t, size_t>> runs;
  for (size_t i = 0; i < branch_records_.size();) {
    size_t end = i + 1;
    while (end < branch_records_.size() && branch_records_[end].object == branch_records_[i].object) ++end;
    runs.emplace_back(i, end);
    i = end;
  }
  // More threads than runs would have nothing to do.
  Worker_team team(static_cast<unsigned>(std::min<size_t>(helper_threads(Helper_stage::middle), runs.size())));
  // Each call writes its own element of stub_requests_, which was sized beforehand so that it does
  // not move while the threads run.
  team.for_each_index(runs.size(), [&](size_t k) {
    for (size_t i = runs[k].first; i < runs[k].second; ++i)
      prepare_stub(branch_records_[i], only, first, symtab, pass == 1, &stub_requests_[i]);
  });
  for (size_t i = 0; i < branch_records_.size(); ++i) {
    const Branch_record& record = branch_records_[i];
    if (!make_stub(record, stub_requests_[i]) && !relaxation_failed_) {
      relaxation_failed_ = true;
      ++failed_relaxation_passes_;
      // The first two failures end the pass at once, since the tables are about to be rebuilt.
      // From the third on, the loop goes through the remaining records and the link continues with
      // the groups it has.
      if (failed_relaxation_passes_ <= 2) return true;
    }
  }
  bool again = false;
  if (size == 64) {
    const size_t n = long_branch_slot_list_.size();
    // A changed number of slots changes the size of .branch_lt, so the layout has to be done again
    // even if every stub table kept its size.
    again = n != (pass == 1 ? 0 : previous_slots);
    if (again && brlt_ != nullptr) {
      brlt_->set_entry_count(n);
      if (brlt_relocs_ != nullptr) {
        // The relocations grow with the slots, so their old place is forgotten before the new
        // count is set.
        brlt_relocs_->clear_address_and_offset();
        brlt_relocs_->set_entry_count(n);
      }
    }
  }
  for (Stubs* table : stub_table_list_) {
    // Must be called for each table in each pass, because it compares against the size noted last;
    // the loop therefore does not stop at the first change.
    if (!table->note_size_change()) continue;
    // From the fourth pass on a table never shrinks, so that the passes
    // end.
    if (pass >= 4) table->raise_size_floor();
    // A backtrace taken in a stub reaches its caller.
    if (options.ld_generated_unwind_info && glink_ != nullptr && table->take_unwind_attachment())
      glink_->add_eh_frame_for_stubs(layout, table);
    // The owner contains the table, so the change of size has to reach the layout through it.
    regrow_stub_owner(table->owner_section());
    again = true;
  }
  if (again) return true;
  define_stub_symbols(symtab);
  return false;
}

// The members are defined in this source file, so each one used elsewhere has to be listed here; a
// new member of the target defined above needs its own line.
#define QUARRY_INSTANTIATE_RELAX(T, O)                                                                             \
  template bool T::do_relaxation_wanted() const;                                                                   \
  template T::Stub_owner* T::replaced_input_section(const Relobj*, unsigned int) const;                            \
  template T::Stubs* T::stub_table_for_section(const Relobj*, unsigned int) const;                                 \
  template T::Stubs* T::plt_call_table_for(const Relobj*, unsigned int, bool) const;                               \
  template void T::add_branch_record(O*, unsigned int, uint64_t, unsigned int, unsigned int, uint64_t);            \
  template bool T::is_localentry0_callee(const Global_symbol*, const O*, unsigned int) const;                      \
  template bool T::mark_toc_saved_call(Global_symbol_table*, O*, unsigned int, uint64_t);                          \
  template void T::add_toc_save_site(const Relobj*, unsigned int, uint64_t);                                       \
  template bool T::is_toc_save_site(const Relobj*, unsigned int, uint64_t) const;                                  \
  template void T::settle_localentry0_calls(Global_symbol_table*);                                                 \
  template int64_t T::do_dynamic_tag_custom_value(int64_t) const;                                                  \
  template void T::add_long_branch_slot(uint64_t);                                                                 \
  template uint32_t T::find_long_branch_slot(uint64_t) const;                                                      \
  template void T::create_branch_table_section(Output_layout*);                                                    \
  template bool T::symval_for_branch(const Global_symbol_table*, const Global_symbol*, const O*, uint64_t*) const; \
  template void T::group_sections(Output_layout*, bool);                                                           \
  template void T::prepare_stub(const Branch_record&, Stubs*, Stubs*, Global_symbol_table*, bool, Stub_request*)   \
      const;                                                                                                       \
  template bool T::make_stub(const Branch_record&, const Stub_request&);                                           \
  template void T::define_stub_symbols(Global_symbol_table*);                                                      \
  template bool T::do_relax(int, const Object_registry*, Global_symbol_table*, Output_layout*, const Task*);

using Target_powerpc32_little = Target_powerpc<32, false>;
using Target_powerpc32_big = Target_powerpc<32, true>;
using Target_powerpc64_little = Target_powerpc<64, false>;
using Target_powerpc64_big = Target_powerpc<64, true>;
using Powerpc_relobj32_little = Powerpc_relobj<32, false>;
using Powerpc_relobj32_big = Powerpc_relobj<32, true>;
using Powerpc_relobj64_little = Powerpc_relobj<64, false>;
using Powerpc_relobj64_big = Powerpc_relobj<64, true>;
// The aliases are needed because the preprocessor would split Target_powerpc<32, false> at its
// comma into two macro arguments.
QUARRY_INSTANTIATE_RELAX(Target_powerpc32_little, Powerpc_relobj32_little)
QUARRY_INSTANTIATE_RELAX(Target_powerpc32_big, Powerpc_relobj32_big)
QUARRY_INSTANTIATE_RELAX(Target_powerpc64_little, Powerpc_relobj64_little)
QUARRY_INSTANTIATE_RELAX(Target_powerpc64_big, Powerpc_relobj64_big)

}  // namespace quarry
