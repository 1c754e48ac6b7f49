// Common symbols still common once every input is in get storage of their
// own: one uninitialised area per kind of common, each symbol at an aligned
// offset in it, in the order --sort-common asks for.
#include <algorithm>
#include <cstring>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/object.h"
#include "linker/options/options.h"
#include "linker/output/layout.h"
#include "linker/symbols/symtab.h"
#include "utility/align.h"

namespace quarry {

using namespace elf;

namespace {

// Turns the symbol table's four lists of commons into zero-filled output areas.
// Allocate_commons_task runs allocate_commons, which reads the sort order once and hands each list
// that has entries to do_allocate_commons_list for the target's word size. That resolves
// forwarders, drops symbols that are no longer common, sorts the rest, places one area in the
// layout and gives each symbol an offset in it. The kind number links list, section name and
// flags, so their orders must agree.
enum Common_sort_order {
  sort_by_size = 0,
  sort_by_alignment_descending = 1,
  sort_by_alignment_ascending = 2,
};

struct Common_kind {
  const char* section_name;
  const char* area_name;
};

// Indexed by kind: 0 plain, 1 TLS, 2 small, 3 large. The lists array in allocate_commons and the
// kind tests in do_allocate_commons_list rely on this order.
constexpr Common_kind common_kinds[] = {
    {".bss", "** common"},
    {".tbss", "** tls common"},
    {".sbss", "** small common"},
    {".lbss", "** large common"},
};

Common_sort_order common_sort_order() {
  const General_options& options = link_params->options();
  if (!options.sort_common_given()) return sort_by_size;
  const char* value = options.sort_common();
  // The option given without a value means descending.
  if (value == nullptr || value[0] == '\0' || strcmp(value, "descending") == 0) return sort_by_alignment_descending;
  if (strcmp(value, "ascending") == 0) return sort_by_alignment_ascending;
  // After the error the size order is returned, so the caller still gets a usable order.
  report_error(_("invalid --sort-common argument: %s"), value);
  return sort_by_size;
}

// A common's value is its alignment. Ties end in the name, so the layout
// does not depend on the sort's stability or on the order of inputs.
template <int size>
bool common_goes_before(const Global_symbol* a, const Global_symbol* b, int order) {
  // Null entries go last. Testing a first makes two nulls equal, which std::sort needs for a
  // consistent order.
  if (a == nullptr) return false;
  if (b == nullptr) return true;
  const auto* sa = static_cast<const Sized_global_symbol<size>*>(a);
  const auto* sb = static_cast<const Sized_global_symbol<size>*>(b);
  switch (order) {
    case sort_by_size:
      break;
    case sort_by_alignment_descending:
      if (sa->value() != sb->value()) return sa->value() > sb->value();
      break;
    case sort_by_alignment_ascending:
      if (sa->value() != sb->value()) return sa->value() < sb->value();
      break;
    default:
      internal_unreachable();
  }
  if (sa->symsize() != sb->symsize()) return sa->symsize() > sb->symsize();
  // The alignment orders have already found the alignments equal by this point, so only the size
  // order still needs this tie-break.
  if (order == sort_by_size && sa->value() != sb->value()) return sa->value() > sb->value();
  return strcmp(a->name(), b->name()) < 0;
}

}  // namespace

template <int size>
void Global_symbol_table::do_allocate_commons_list(Output_layout* layout, int kind, std::vector<Global_symbol*>* list,
                                                   Map_file_writer* map_file, int sort_order) {
  if (list->empty()) return;
  using Addr = typename Elf_types<size>::Addr;
  // The area takes the strictest alignment of its symbols, so an offset aligned within it is
  // aligned in memory too.
  Addr alignment = 0;
  bool any = false;
  for (Global_symbol*& entry : *list) {
    // The entry is a reference, so the resolved symbol replaces the forwarder for the sort and the
    // allocation loop as well.
    if (entry->is_forwarder()) entry = resolve_forwards(entry);
    if (!entry->is_common()) {
      // A later definition replaced it; it needs no storage.
      entry = nullptr;
      continue;
    }
    any = true;
    alignment = std::max(alignment, static_cast<Sized_global_symbol<size>*>(entry)->value());
  }
  // Returning here keeps an empty area out of the layout.
  if (!any) return;
  std::sort(list->begin(), list->end(), [sort_order](const Global_symbol* a, const Global_symbol* b) {
    return common_goes_before<size>(a, b, sort_order);
  });

  uint64_t flags = SHF_ALLOC | SHF_WRITE;
  const Target& target = link_params->target();
  if (kind == 1) flags |= SHF_TLS;
  if (kind == 2) {
    if (target.small_common_shndx() == 0) internal_unreachable();
    flags |= target.small_common_section_flags();
  }
  if (kind == 3) {
    if (target.large_common_shndx() == 0) internal_unreachable();
    flags |= target.large_common_section_flags();
  }
  if (link_params->is_incremental_update())
    report_fatal_fallback(_("out of patch space in section %s; relink with --incremental-full"),
                          common_kinds[kind].section_name);
  Output_data_space* area = new Output_data_space(0, alignment, common_kinds[kind].area_name);
  Output_section* section =
      layout->place_section_data(common_kinds[kind].section_name, SHT_NOBITS, flags, area, PLACE_UNSET, false);
  if (section != nullptr) {
    if (kind == 2) section->set_is_small_section();
    if (kind == 3) section->set_is_large_section();
  }

  // For example, in size order, symbols of size 12 align 4, size 8 align 8 and size 1 align 1 get
  // offsets 0, 16 and 24. The area is then 25 bytes, with alignment 8.
  Addr offset = 0;
  for (Global_symbol* entry : *list) {
    // The sort put the nulls at the end, so the first one ends the work.
    if (entry == nullptr) break;
    // Two forwarders can resolve to one symbol, so the state is tested again just before space is
    // given out.
    if (!entry->is_common()) continue;
    Sized_global_symbol<size>* symbol = static_cast<Sized_global_symbol<size>*>(entry);
    if (map_file != nullptr) map_file->print_common_symbol_allocation(symbol, symbol->symsize());
    // Read before allocate_common, while the value is still the alignment.
    const Addr align = symbol->value();
    offset = static_cast<Addr>(trove::align_to(offset, align));
    symbol->allocate_common(area, offset);
    offset += symbol->symsize();
  }
  // The area was placed before its size was known; the final offset supplies it, with no padding
  // after the last symbol.
  area->set_current_data_size(static_cast<off_t>(offset));
  list->clear();
}

void Global_symbol_table::allocate_commons(Output_layout* layout, Map_file_writer* map_file) {
  const int order = common_sort_order();
  std::vector<Global_symbol*>* lists[] = {&common_list_, &tls_common_list_, &small_common_list_, &large_common_list_};
  const int size = link_params->target().get_size();
  for (int kind = 0; kind < 4; ++kind) {
    if (lists[kind]->empty()) continue;
    if (size == 32)
      do_allocate_commons_list<32>(layout, kind, lists[kind], map_file, order);
    else if (size == 64)
      do_allocate_commons_list<64>(layout, kind, lists[kind], map_file, order);
    else
      internal_unreachable();
  }
}

// The pointers are borrowed: the destructor frees none of them, so they must outlive the task.
Allocate_commons_task::Allocate_commons_task(Global_symbol_table* symtab, Output_layout* layout,
                                             Map_file_writer* map_file, Task_token* blocker)
    : symtab_(symtab), layout_(layout), map_file_(map_file), blocker_(blocker) {}

Allocate_commons_task::~Allocate_commons_task() {}

Task_token* Allocate_commons_task::blocking_token() { return nullptr; }

void Allocate_commons_task::fill_lock_set(Task_lock_set* lock_set) { lock_set->add(this, blocker_); }

void Allocate_commons_task::run(Task_scheduler*) { symtab_->allocate_commons(layout_, map_file_); }

std::string Allocate_commons_task::task_name() const { return "Allocate_commons_task"; }

}  // namespace quarry
