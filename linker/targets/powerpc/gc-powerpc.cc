// Garbage collection through the function descriptors of 64-bit ELFv1
// objects (see gc-powerpc.h). The reference scans of the objects run one
// after another, so one object's scan may park references in another's
// state without a lock.
#include "linker/targets/powerpc/gc-powerpc.h"

#include "linker/base/errors.h"
#include "linker/options/reloc-settings.h"
#include "linker/relocs/relocs.h"
#include "linker/symbols/symtab.h"
#include "linker/targets/powerpc/relobj-powerpc.h"
#include "linker/targets/powerpc/target-powerpc.h"

namespace quarry {

namespace {

// The cast has no runtime check, so the tests before it are what make it valid: dynamic, plugin
// and incremental objects are turned away, as is everything when size is 32. Callers need only the
// one null test.
template <int size, bool big_endian>
Powerpc_relobj<size, big_endian>* descriptor_object(Object* object) {
  if (size != 64 || object == nullptr || object->is_dynamic() || object->as_pluginobj() != nullptr ||
      object->is_incremental_object())
    return nullptr;
  return static_cast<Powerpc_relobj<size, big_endian>*>(object);
}

template <int size, bool big_endian>
void warn_no_descriptor(const Powerpc_relobj<size, big_endian>* object, uint64_t offset) {
  report_warning(_("%s: reference to .opd offset %#llx that starts no descriptor"), object->name().c_str(),
                 static_cast<unsigned long long>(offset));
}

// The code section of the descriptor at OFFSET of OBJECT's .opd. A place
// that starts none (damaged input) keeps only .opd itself.
template <int size, bool big_endian>
bool descriptor_code(const Powerpc_relobj<size, big_endian>* object, uint64_t offset, unsigned int* code_shndx) {
  // Filled in by the lookup but not used here, since liveness is tracked per section and the place
  // within it does not matter.
  uint64_t code_offset;
  // Code at a reserved index (absolute code) has no section to keep.
  if (object->get_opd_ent(offset, code_shndx, &code_offset)) return *code_shndx < object->shnum();
  // Only a failed lookup is reported; a descriptor whose code index is out of range gives false
  // without a warning.
  warn_no_descriptor(object, offset);
  return false;
}

}  // namespace

// Entries are indexed in steps of 16 bytes, so offset 0x20 marks entry 2, and 0x28 marks the same
// one because the low four bits are dropped. False means nothing was marked, and leaves the
// warning to the caller.
template <int size, bool big_endian>
bool Powerpc_relobj<size, big_endian>::mark_opd_entry_for_gc(uint64_t offset) {
  // The descriptors were counted from the size of .opd when it was read: a
  // later offset names none, and the vector never grows to a value taken
  // from the input.
  if ((offset >> 4) >= opd_entries_.size()) return false;
  opd_entries_[offset >> 4].gc_mark = true;
  return true;
}

namespace powerpc {

template <int size, bool big_endian>
bool gc_take_descriptor_section(Global_symbol_table* symtab, Powerpc_relobj<size, big_endian>* object,
                                unsigned int data_shndx) {
  // A compile-time choice: for 32-bit the branch below is discarded, so no section is ever claimed
  // as .opd there.
  if constexpr (size != 64) {
    return false;
  } else {
    // Comes before the .opd test because a scan of any section ends the parking: from here on the
    // two hooks below look descriptors up at once. What was parked earlier waits for the call that
    // names .opd.
    object->set_opd_entries_ready();
    // Index 0 is ELF's null section, so an object whose opd_shndx() is 0 matches nothing.
    if (data_shndx == 0 || data_shndx != object->opd_shndx()) return false;
    Section_reachability* gc = reloc_settings().gc_sections ? symtab->gc() : nullptr;
    // With no collector there is nothing to record, yet .opd is still answered for.
    if (gc == nullptr) return true;
    auto& parked = object->opd_access_from();
    // The map is keyed by descriptor offset, so each descriptor is looked up once however many
    // sections refer to it, and a bad offset warns once and loses only its own references.
    for (const auto& [offset, sources] : parked) {
      unsigned int code;
      if (!descriptor_code(object, offset, &code)) continue;
      for (const Section_ref& from : sources) gc->record_reference(from, Section_ref{object, code});
    }
    // Swapping with an empty temporary releases the map's storage as well, which clear() need not
    // do.
    std::unordered_map<uint64_t, std::vector<Section_ref>>().swap(parked);
    const std::vector<Opd_entry>& entries = object->opd_entries();
    for (size_t i = 0; i < entries.size(); ++i) {
      // A mark carries no source section, so the code is queued as live outright and not recorded
      // as a reference from somewhere.
      if (!entries[i].gc_mark) continue;
      unsigned int code;
      // Undoes the shift made when marking: entry 3 stands for offset 0x30. The index is widened
      // first so that the shift is done in 64 bits.
      if (descriptor_code(object, uint64_t{i} << 4, &code)) gc->push_live_section(Section_ref{object, code});
    }
    return true;
  }
}

template bool gc_take_descriptor_section(Global_symbol_table*, Powerpc_relobj<32, false>*, unsigned int);
template bool gc_take_descriptor_section(Global_symbol_table*, Powerpc_relobj<32, true>*, unsigned int);
template bool gc_take_descriptor_section(Global_symbol_table*, Powerpc_relobj<64, false>*, unsigned int);
template bool gc_take_descriptor_section(Global_symbol_table*, Powerpc_relobj<64, true>*, unsigned int);

}  // namespace powerpc

template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::do_gc_add_reference(Global_symbol_table* symtab, Relobj* source,
                                                           unsigned int source_shndx, Relobj* destination,
                                                           unsigned int destination_shndx,
                                                           uint64_t destination_offset) {
  auto* object = descriptor_object<size, big_endian>(destination);
  if (object == nullptr || destination_shndx == 0 || destination_shndx != object->opd_shndx()) return;
  // Until the descriptors are ready the code section cannot be looked up, so the source is filed
  // under the descriptor's offset, to be turned into a reference when the object's .opd is taken.
  if (!object->opd_entries_ready()) {
    object->opd_access_from()[destination_offset].push_back(Section_ref{source, source_shndx});
    return;
  }
  unsigned int code;
  if (descriptor_code(object, destination_offset, &code)) gc_note_reference(symtab, source, source_shndx, object, code);
}

// Keeps the code behind a live symbol that names a descriptor. Marking the symbol reaches only
// .opd, whose relocations are not followed, so the code has to be queued here.
template <int size, bool big_endian>
void Target_powerpc<size, big_endian>::do_after_gc_mark_symbol(Global_symbol_table* symtab, Global_symbol* symbol) {
  if (symbol->source() != source_object) return;
  auto* object = descriptor_object<size, big_endian>(symbol->object());
  if (object == nullptr) return;
  bool is_ordinary;
  const unsigned int shndx = symbol->shndx(&is_ordinary);
  // A special index, such as that of an absolute symbol, is not a section number and must not be
  // compared with .opd's.
  if (!is_ordinary || shndx == 0 || shndx != object->opd_shndx()) return;
  // Used as the offset of the descriptor within .opd.
  const uint64_t value = static_cast<Sized_global_symbol<size>*>(symbol)->value();
  if (!object->opd_entries_ready()) {
    // No collector is needed on this path: the flag stays on the entry until the object's .opd is
    // taken, and that call queues the code.
    if (!object->mark_opd_entry_for_gc(value)) warn_no_descriptor(object, value);
    return;
  }
  Section_reachability* gc = symtab->gc();
  if (gc == nullptr) internal_unreachable();
  unsigned int code;
  if (descriptor_code(object, value, &code)) gc->push_live_section(Section_ref{object, code});
}

#define QUARRY_INSTANTIATE_GC(size, big_endian)                                                                    \
  template bool Powerpc_relobj<size, big_endian>::mark_opd_entry_for_gc(uint64_t);                                 \
  template void Target_powerpc<size, big_endian>::do_gc_add_reference(Global_symbol_table*, Relobj*, unsigned int, \
                                                                      Relobj*, unsigned int, uint64_t);            \
  template void Target_powerpc<size, big_endian>::do_after_gc_mark_symbol(Global_symbol_table*, Global_symbol*);

QUARRY_INSTANTIATE_GC(32, false)
QUARRY_INSTANTIATE_GC(32, true)
QUARRY_INSTANTIATE_GC(64, false)
QUARRY_INSTANTIATE_GC(64, true)

}  // namespace quarry
