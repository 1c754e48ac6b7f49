// The generic per-relocation loops that every back end runs from its
// gc_process_relocs, scan_relocs, relocate_section and
// scan_relocatable_relocs operations. Each is a template over the ELF class,
// the byte order, the relocation section type and the back end's own class
// for the per-relocation step, so the switch on the relocation type is inlined
// into the loop and no relocation costs a virtual call. Included only by the
// back ends' relocation files, which instantiate the loops with their classes.
//
// Each loop takes the hook's request (linker/base/reloc-request.h) as the
// back end passes it on, and reads its fields once, before the first
// relocation. The object is the request's Sized_relobj_file; the loops read
// its symbols through the helpers below.
//
// The back end's scan class provides
//   void local(Global_symbol_table*, Output_layout*, Target*, Object*, unsigned int data_shndx,
//              Output_section*, const unsigned char* reloc, unsigned int r_type,
//              unsigned int r_sym, elf::Sym<size, big_endian> local_symbol);
//   void global(Global_symbol_table*, Output_layout*, Target*, Object*, unsigned int data_shndx,
//               Output_section*, const unsigned char* reloc, unsigned int r_type,
//               Sized_global_symbol<size>* symbol);
// and, for identical-code folding in safe mode,
//   bool local_reloc_may_be_function_pointer(<the arguments of local>);
//   bool global_reloc_may_be_function_pointer(<the arguments of global>);
//
// The back end's relocate class provides
//   void relocate(const Relocate_info<size, big_endian>*, Target*, Output_section*,
//                 size_t reloc_index, const unsigned char* reloc, unsigned int r_type,
//                 const Sized_global_symbol<size>* symbol,  // null for a local symbol
//                 const Local_symbol_value<size>* value,    // symbol value, addend not added
//                 unsigned char* place, Address place_address, uint64_t bytes_to_view_end);
// and keeps across the relocations of one call whatever state its TLS
// sequences need (one relocate object per relocate_section call). It may
// also provide Discarded_reloc_rule discarded_reloc_rule(const std::string&
// section_name), the target's own rule for relocations against symbols of
// discarded sections, in place of the generic one below.
#ifndef LINKER_RELOCS_TARGET_RELOC_H
#define LINKER_RELOCS_TARGET_RELOC_H

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/reloc-request.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"
#include "linker/options/reloc-settings.h"
#include "linker/output/layout.h"
#include "linker/output/merge.h"
#include "linker/relocs/relocs.h"
#include "linker/relocs/symbol-value.h"
#include "linker/symbols/symtab.h"

namespace quarry {

// The relocation record of a section type: its size and its fields.
template <int sh_type, int size, bool big_endian>
struct Reloc_types;

template <int size, bool big_endian>
struct Reloc_types<elf::SHT_REL, size, big_endian> {
  using Address = typename elf::Elf_types<size>::Addr;
  using View = elf::Rel<size, big_endian>;
  using Write = elf::Rel_write<size, big_endian>;
  static constexpr int reloc_size = elf::Elf_sizes<size>::rel_size;
  static constexpr bool has_addend = false;
  static Address offset(const unsigned char* p) { return View(p).get_r_offset(); }
  static uint64_t info(const unsigned char* p) { return View(p).get_r_info(); }
  static int64_t addend(const unsigned char*) { return 0; }
};

template <int size, bool big_endian>
struct Reloc_types<elf::SHT_RELA, size, big_endian> {
  using Address = typename elf::Elf_types<size>::Addr;
  using View = elf::Rela<size, big_endian>;
  using Write = elf::Rela_write<size, big_endian>;
  static constexpr int reloc_size = elf::Elf_sizes<size>::rela_size;
  static constexpr bool has_addend = true;
  static Address offset(const unsigned char* p) { return View(p).get_r_offset(); }
  static uint64_t info(const unsigned char* p) { return View(p).get_r_info(); }
  static int64_t addend(const unsigned char* p) { return View(p).get_r_addend(); }
};

// The symbol index and the type of r_info, by the plain ELF rule.
template <int size>
inline unsigned int reloc_sym(uint64_t info) {
  return elf::Reloc_info<size>::sym(static_cast<typename elf::Elf_types<size>::Xword>(info));
}
template <int size>
inline unsigned int reloc_type(uint64_t info) {
  return elf::Reloc_info<size>::type(static_cast<typename elf::Elf_types<size>::Xword>(info));
}

// The input section of a local symbol: st_shndx below SHN_LORESERVE, or the
// extended index for SHN_XINDEX, is ordinary; any other reserved value is not.
template <int size, bool big_endian, class Object_type>
inline unsigned int local_symbol_shndx(Object_type* object, unsigned int symndx, elf::Sym<size, big_endian> symbol,
                                       bool* is_ordinary) {
  unsigned int shndx = symbol.get_st_shndx();
  if (shndx == elf::SHN_XINDEX) {
    *is_ordinary = true;
    return object->extended_section_index(symndx);
  }
  *is_ordinary = shndx < elf::SHN_LORESERVE;
  return shndx;
}

// Whether an ordinary section index names a section the link dropped and
// identical-code folding did not fold into a kept one: relocations against
// such a section are neither scanned nor (except in debug data) applied.
// An index past the section table names no section at all; the local
// symbols' finalisation reports it, and nothing is scanned for it either.
template <class Object_type>
inline bool local_section_is_discarded(const Global_symbol_table* symtab, Object_type* object, unsigned int shndx,
                                       bool is_ordinary) {
  return is_ordinary && shndx != elf::SHN_UNDEF &&
         (shndx >= object->shnum() ||
          (!object->is_section_included(shndx) && !symtab->section_was_folded(object, shndx)));
}

// The global symbol of relocation symbol index R_SYM (at or above the local
// count), or null after an error when the index lies past the object's
// symbol table: the index comes from the input and is not trusted.
// REPORT is clear for a pass over relocations that an earlier pass has
// already looked at and reported.
// LOCAL_COUNT is the object's local symbol count, which a pass over many
// relocations asks once.
template <class Object_type>
inline Global_symbol* reloc_global_symbol_after(Object_type* object, unsigned int r_sym, size_t local_count,
                                                bool report = true) {
  const auto& globals = object->global_symbols();
  size_t index = static_cast<size_t>(r_sym) - local_count;
  if (index < globals.size() && globals[index] != nullptr) return globals[index];
  if (report) object->error(_("relocation refers to bad symbol index %u"), r_sym);
  return nullptr;
}

template <class Object_type>
inline Global_symbol* reloc_global_symbol(Object_type* object, unsigned int r_sym, bool report = true) {
  return reloc_global_symbol_after(object, r_sym, object->local_symbol_count(), report);
}

// The address of the kept copy of a discarded group or link-once section
// SHNDX, for the debug data that still points into the discarded one.
template <class Object_type>
inline uint64_t kept_section_address(Object_type* object, unsigned int shndx, bool* found) {
  *found = false;
  const auto* copy = object->find_kept_copy(shndx);
  if (copy == nullptr) return 0;
  Relobj* kept_object = copy->kept;
  unsigned int kept_shndx = copy->kept_shndx;
  Output_section* os = kept_object->do_output_section(kept_shndx);
  if (os == nullptr || kept_object->do_output_offset_is_invalid(kept_shndx)) return 0;
  *found = true;
  return os->address() + kept_object->do_output_section_offset(kept_shndx);
}

// Whether a section symbol of section SHNDX, whose contents the output
// section maps piece by piece (merged data), names with its input VALUE and
// ADDEND a byte past what the object's section holds: an addend from the
// input pointing past the contents. *OFFSET is the input offset named.
// Offsets inside the section are always mapped, so only those past its end
// are looked up.
template <int size, class Object_type>
inline bool merged_reference_is_outside(Object_type* object, unsigned int shndx, uint64_t value, uint64_t addend,
                                        uint64_t* offset) {
  using Address = typename elf::Elf_types<size>::Addr;
  // As the value lookup does: a small addend picks the byte it points
  // into, a negative one applies after the symbol's own byte is placed.
  Address named = static_cast<Address>(value);
  if (static_cast<Address>(addend) < static_cast<Address>(0xffffff00u))
    named = static_cast<Address>(named + static_cast<Address>(addend));
  *offset = named;
  if (named < object->section_size(shndx)) return false;
  int64_t output_offset;
  return !lookup_merged_offset(object, shndx, named, &output_offset);
}

// The size of input section SHNDX as relocations see it: its uncompressed
// size when it is compressed, else sh_size from HEADER.
template <int size, bool big_endian, class Object_type>
inline uint64_t relocated_section_size(Object_type* object, unsigned int shndx, const unsigned char* header) {
  Compressed_section_table* compressed = object->compressed_sections();
  if (compressed != nullptr) {
    auto found = compressed->find(shndx);
    if (found != compressed->end()) return found->second.uncompressed_size;
  }
  return elf::Shdr<size, big_endian>(header).get_sh_size();
}

// The value record of local symbol R_SYM as the relocation step reads it,
// for a relocation with ADDEND: the input section and the final value, or,
// for the section symbol of merged data, the record that maps the input
// offset the addend names to its place in the output section. MAPS, when
// given, holds that record already set up for the pass.
template <int size, bool big_endian>
inline void local_symbol_record(Sized_relobj_file<size, big_endian>* object, unsigned int r_sym, int64_t addend,
                                Local_symbol_value<size>* record, const Local_merge_maps<size>* maps = nullptr) {
  using Address = typename elf::Elf_types<size>::Addr;
  const auto& entries = object->local_values();
  if (r_sym >= entries.size()) internal_unreachable();
  const auto& entry = entries[r_sym];
  record->set_input_shndx(entry.input_shndx, entry.is_ordinary);
  if (entry.is_tls) record->set_is_tls_symbol();
  if (entry.is_ifunc) record->set_is_ifunc_symbol();
  if (entry.has_output_value || !entry.is_ordinary) {
    record->set_output_value(entry.value);
    return;
  }
  // The maps hold only section symbols of merged data that has an output
  // section, which the lookups below would find again.
  if (maps != nullptr && entry.is_section_symbol) {
    if (const Merged_local_value<size>* cached = maps->find(r_sym)) {
      record->set_is_section_symbol();
      record->set_shared_merged_symbol_value(cached);
      return;
    }
  }
  Output_section* os = object->do_output_section(entry.input_shndx);
  if (os == nullptr) {
    record->set_output_value(0);
    return;
  }
  const Merged_offset_map* merged = object->merged_offset_map();
  const bool is_merged = merged != nullptr && merged->merged_data_owner_for_section(entry.input_shndx) != nullptr;
  if (entry.is_section_symbol && is_merged) {
    record->set_is_section_symbol();
    if (const Merged_local_value<size>* cached = maps != nullptr ? maps->find(r_sym) : nullptr) {
      record->set_shared_merged_symbol_value(cached);
      return;
    }
    record->set_merged_symbol_value(new Merged_local_value<size>(entry.value, static_cast<Address>(os->address())));
    return;
  }
  // A named symbol stands for its own byte, and the addend moves from
  // there in the output (a label with an offset into its string); a
  // section symbol's addend names the input byte, mapped as a whole.
  if (!entry.is_section_symbol) {
    record->set_output_value(static_cast<Address>(object->do_local_symbol_value(r_sym, 0)));
    return;
  }
  record->set_output_value(static_cast<Address>(object->do_local_symbol_value(r_sym, static_cast<uint64_t>(addend)) -
                                                static_cast<uint64_t>(addend)));
}

// scan_relocs: every relocation of one section, once, before addresses are
// known. The back end's local and global steps reserve what the output needs.
//
// TYPES reads the records; a back end whose records differ from the plain
// ELF ones (MIPS64) gives its own, whose info() is in the plain form.
template <int size, bool big_endian, int sh_type, class Target_type, class Scan,
          class Types = Reloc_types<sh_type, size, big_endian>>
void scan_relocs(const Scan_request<size, big_endian>& request, Target_type* target, Scan* scan) {
  using Sym = elf::Sym<size, big_endian>;
  Global_symbol_table* const symtab = request.symtab;
  Output_layout* const layout = request.layout;
  Sized_relobj_file<size, big_endian>* const object = request.object;
  const unsigned int data_shndx = request.data_shndx;
  const unsigned char* prelocs = request.prelocs;
  const size_t reloc_count = request.reloc_count;
  Output_section* const output_section = request.output_section;
  const bool needs_special_offset_handling = request.needs_special_offset_handling;
  const size_t local_symbol_count = request.local_symbol_count;
  const unsigned char* const plocal_syms = request.plocal_symbols;
  const uint64_t data_size = request.data_size;
  // A back end whose steps read much of each global symbol (MIPS: its GOT
  // key, stubs and dynamic state) has the symbol of the relocation a few
  // records on (in the next section near this one's end) fetched while
  // this one is scanned, the Scan's fetched_symbol_bytes of it (the flags
  // it reads may end it), and so has a local's symbol table record: the
  // scan runs one object after another, and each symbol is otherwise a
  // wait on memory.
  constexpr size_t fetch_distance = 8;
  [[maybe_unused]] const std::vector<Global_symbol*>& globals = object->global_symbols();
  for (size_t i = 0; i < reloc_count; ++i, prelocs += Types::reloc_size) {
    if constexpr (requires { requires Scan::fetches_symbols_ahead; }) {
      const unsigned char* ahead_record = nullptr;
      if (i + fetch_distance < reloc_count)
        ahead_record = prelocs + fetch_distance * Types::reloc_size;
      else if (const size_t next = i + fetch_distance - reloc_count; next < request.next_reloc_count)
        ahead_record = request.next_prelocs + next * Types::reloc_size;
      if (ahead_record != nullptr) {
        const unsigned int ahead = reloc_sym<size>(Types::info(ahead_record));
        const size_t index = static_cast<size_t>(ahead) - local_symbol_count;
        if (ahead >= local_symbol_count) {
          if (index < globals.size()) {
            // The slot of a symbol the object's reading refused is null: a
            // prefetch near it is harmless, and the sums are made on the
            // address as a number, which is no arithmetic on a null pointer.
            const uintptr_t bytes = reinterpret_cast<uintptr_t>(globals[index]);
            for (size_t at = 0; at < Scan::fetched_symbol_bytes; at += 64)
              __builtin_prefetch(reinterpret_cast<const void*>(bytes + at));
            __builtin_prefetch(reinterpret_cast<const void*>(bytes + Scan::fetched_symbol_bytes - 1));
          }
        } else if (plocal_syms != nullptr) {
          __builtin_prefetch(plocal_syms + static_cast<size_t>(ahead) * Sym::record_size);
        }
      }
    }
    uint64_t r_offset = Types::offset(prelocs);
    uint64_t info = Types::info(prelocs);
    unsigned int r_sym = reloc_sym<size>(info);
    unsigned int r_type = reloc_type<size>(info);
    // No section has a place past its end: a relocation there is damaged
    // input, not one to reserve a dynamic relocation or an entry for (the
    // section may yet be moved, to make room for branch stubs, and the
    // place then found by its offset).
    if (r_offset >= data_size && r_type != 0) {
      object->error(_("relocation %zu of section %s has bad offset %#llx past its end"), i,
                    object->section_name(data_shndx).c_str(), static_cast<unsigned long long>(r_offset));
      continue;
    }
    if (needs_special_offset_handling) {
      // Relocations in a part that has no output place apply to nothing.
      if (!output_section->input_offset_is_mapped(object, data_shndx, r_offset)) continue;
    }
    if (r_sym < local_symbol_count) {
      if (plocal_syms == nullptr) internal_unreachable();
      Sym lsym(plocal_syms + static_cast<size_t>(r_sym) * Sym::record_size);
      bool is_ordinary;
      unsigned int shndx = local_symbol_shndx<size, big_endian>(object, r_sym, lsym, &is_ordinary);
      if (local_section_is_discarded(symtab, object, shndx, is_ordinary)) {
        // A back end may have data of its own that goes with the dropped
        // section (a function descriptor of its code).
        if constexpr (requires { scan->discarded_local(object, data_shndx, r_type, r_offset); })
          scan->discarded_local(object, data_shndx, r_type, r_offset);
        continue;
      }
      const unsigned int errors = object->error_count();
      scan->local(symtab, layout, target, object, data_shndx, output_section, prelocs, r_type, r_sym, lsym);
      if (object->error_count() != errors) object->note_refused_reloc(data_shndx, i);
    } else {
      Global_symbol* symbol = reloc_global_symbol_after(object, r_sym, local_symbol_count);
      if (symbol == nullptr) continue;
      auto* gsym = static_cast<Sized_global_symbol<size>*>(symbol);
      if (gsym->is_forwarder()) gsym = static_cast<Sized_global_symbol<size>*>(symtab->resolve_forwards(gsym));
      const unsigned int errors = object->error_count();
      scan->global(symtab, layout, target, object, data_shndx, output_section, prelocs, r_type, gsym);
      if (object->error_count() != errors) object->note_refused_reloc(data_shndx, i);
    }
  }
}

// The width of the in-place addend a REL relocation of R_TYPE patches, for
// identical-code folding, from a target that names it (reloc_field_size);
// 0 otherwise.
template <class Target_type, class Object_type>
unsigned int embedded_addend_size(const Target_type* target, unsigned int r_type, const Object_type* object) {
  if constexpr (requires { target->reloc_field_size(r_type, object); }) return target->reloc_field_size(r_type, object);
  return 0;
}

// gc_process_relocs: the references of one section for --gc-sections, and
// the relocation records of code sections for identical-code folding.
// TYPES as for scan_relocs.
template <int size, bool big_endian, int sh_type, class Target_type, class Scan,
          class Types = Reloc_types<sh_type, size, big_endian>>
void gc_process_relocs(const Scan_request<size, big_endian>& request, Target_type* target, Scan* scan) {
  using Sym = elf::Sym<size, big_endian>;
  Global_symbol_table* const symtab = request.symtab;
  Output_layout* const layout = request.layout;
  Sized_relobj_file<size, big_endian>* const object = request.object;
  const unsigned int data_shndx = request.data_shndx;
  const unsigned char* prelocs = request.prelocs;
  const size_t reloc_count = request.reloc_count;
  Output_section* const output_section = request.output_section;
  const size_t local_symbol_count = request.local_symbol_count;
  const unsigned char* const plocal_syms = request.plocal_symbols;
  const Reloc_settings& options = reloc_settings();
  Identical_section_folder* icf = options.fold_mode != fold_none ? symtab->icf() : nullptr;
  Folding_reloc_list* folding = nullptr;
  bool check_function_pointers = false;
  if (icf != nullptr) {
    std::string name = object->section_name(data_shndx);
    // Unwind tables and exception tables are compared with the code they
    // describe: two functions with equal bytes but different catch clauses
    // must not fold.
    if (name.starts_with(".text") || name.starts_with(".gnu.linkonce.t") || name == ".eh_frame" ||
        name.starts_with(".gcc_except_table"))
      folding = folding_relocs_for(icf, object, data_shndx);
    // Virtual tables and unwind data hold code addresses that are never
    // compared, so they do not make a function's address "taken".
    check_function_pointers = options.fold_mode == fold_safe && target->do_supports_safe_folding_checks() &&
                              !name.starts_with(".rodata._ZTV") && !name.starts_with(".data.rel.ro._ZTV") &&
                              !name.starts_with(".rodata._ZTC") && !name.starts_with(".data.rel.ro._ZTC") &&
                              !name.starts_with(".eh_frame");
  }
  for (size_t i = 0; i < reloc_count; ++i, prelocs += Types::reloc_size) {
    uint64_t info = Types::info(prelocs);
    unsigned int r_sym = reloc_sym<size>(info);
    unsigned int r_type = reloc_type<size>(info);
    int64_t addend = Types::addend(prelocs);
    uint64_t r_offset = Types::offset(prelocs);
    Relobj* dst_object = nullptr;
    unsigned int dst_shndx = 0;
    bool dst_is_ordinary = false;
    uint64_t dst_offset = 0;
    const char* section_named = nullptr;
    if (r_sym < local_symbol_count) {
      if (plocal_syms == nullptr) internal_unreachable();
      Sym lsym(plocal_syms + static_cast<size_t>(r_sym) * Sym::record_size);
      dst_shndx = local_symbol_shndx<size, big_endian>(object, r_sym, lsym, &dst_is_ordinary);
      dst_object = object;
      dst_offset = lsym.get_st_value() + addend;
      if (folding != nullptr)
        folding->add(dst_is_ordinary ? dst_object : nullptr, dst_shndx, nullptr, lsym.get_st_value(), addend, r_offset,
                     sh_type == elf::SHT_REL ? embedded_addend_size(target, r_type, object) : 0, r_type);
      if (!dst_is_ordinary) continue;
      if (check_function_pointers &&
          scan->local_reloc_may_be_function_pointer(symtab, layout, target, object, data_shndx, output_section, prelocs,
                                                    r_type, r_sym, lsym))
        mark_function_pointer_taken(icf, object, dst_shndx);
      // A section's references to itself keep nothing alive.
      if (dst_shndx == data_shndx) continue;
    } else {
      Global_symbol* symbol = reloc_global_symbol(object, r_sym);
      if (symbol == nullptr) continue;
      auto* gsym = static_cast<Sized_global_symbol<size>*>(symbol);
      if (gsym->is_forwarder()) gsym = static_cast<Sized_global_symbol<size>*>(symtab->resolve_forwards(gsym));
      if (gsym->source() == source_object && !gsym->is_from_dynobj()) {
        dst_object = static_cast<Relobj*>(gsym->object());
        dst_shndx = gsym->shndx(&dst_is_ordinary);
      }
      dst_offset = gsym->value() + addend;
      if (check_function_pointers && dst_object != nullptr &&
          scan->global_reloc_may_be_function_pointer(symtab, layout, target, object, data_shndx, output_section,
                                                     prelocs, r_type, gsym))
        mark_function_pointer_taken(icf, dst_object, dst_shndx);
      // __start_NAME and __stop_NAME keep every section called NAME.
      const char* name = gsym->name();
      if (std::strncmp(name, "__start_", 8) == 0)
        section_named = name + 8;
      else if (std::strncmp(name, "__stop_", 7) == 0)
        section_named = name + 7;
      if (folding != nullptr)
        folding->add(dst_is_ordinary ? dst_object : nullptr, dst_shndx, gsym, gsym->value(), addend, r_offset,
                     sh_type == elf::SHT_REL ? embedded_addend_size(target, r_type, object) : 0, r_type);
      if (dst_object == nullptr || !dst_is_ordinary) {
        if (section_named != nullptr && options.gc_sections)
          gc_note_named_section_reference(symtab, object, data_shndx, section_named);
        continue;
      }
    }
    if (options.gc_sections) {
      gc_note_reference(symtab, object, data_shndx, dst_object, dst_shndx);
      target->do_gc_add_reference(symtab, object, data_shndx, dst_object, dst_shndx, dst_offset);
      if (section_named != nullptr) gc_note_named_section_reference(symtab, object, data_shndx, section_named);
    }
  }
}

// How relocations against a symbol of a discarded section are applied in the
// section being relocated, decided once per section from its name.
enum class Discarded_reloc_rule { use_kept_copy, zero_silently, zero_with_warning, own_place };

inline Discarded_reloc_rule discarded_reloc_rule(const std::string& name) {
  // Debug and line data of a dropped duplicate still point into its group:
  // the kept copy describes the same code.
  for (const char* prefix : {".debug", ".zdebug", ".gnu.linkonce.wi.", ".line", ".stab", ".pdr"})
    if (name.starts_with(prefix)) return Discarded_reloc_rule::use_kept_copy;
  // An incremental link keeps every input's unwind records, those of a
  // dropped duplicate too. Address 0 lies out of a PC-relative field's
  // reach where code is loaded high (s390x at 2 GiB): the record is made
  // to describe its own place, which no code has.
  if (name == ".eh_frame" && link_params->is_incremental()) return Discarded_reloc_rule::own_place;
  if (name == ".eh_frame" || name == ".gcc_except_table") return Discarded_reloc_rule::zero_silently;
  return Discarded_reloc_rule::zero_with_warning;
}

// The application's message for a type it has no arm for: one only the
// dynamic linker meets (DYNAMIC_ONLY) means a damaged input.
template <int size, bool big_endian>
void report_unapplied_reloc(const Relocate_info<size, big_endian>* relinfo, size_t reloc_index, off_t r_offset,
                            unsigned int r_type, bool dynamic_only) {
  if (dynamic_only)
    report_error_at_location(relinfo, reloc_index, r_offset, _("unexpected reloc %u in object file"), r_type);
  else
    report_error_at_location(relinfo, reloc_index, r_offset, _("unsupported reloc %u"), r_type);
}

// After a relocation against a global symbol: the visibility and undefined
// reports that do not depend on the target.
template <int size, bool big_endian, class Target_type>
void check_global_after_relocation(const Relocate_info<size, big_endian>* relinfo, Target_type* target,
                                   size_t reloc_index, uint64_t r_offset, const Sized_global_symbol<size>* gsym) {
  bool undefined = gsym->is_undefined();
  bool weak = gsym->binding() == elf::STB_WEAK;
  // The symbol knows whether the link wants it reported: --unresolved-symbols,
  // weak references, -z defs in shared output and the ABI's own names. A
  // strong reference to a definition that was discarded is reported by the
  // plain rule: nothing else would say that its value is gone.
  const Reloc_settings& options = reloc_settings();
  const bool discarded_definition = gsym->is_defined_in_discarded_section() && undefined && !weak &&
                                    !target->do_symbol_defined_by_abi(gsym) && !(options.shared && !options.defs);
  if (discarded_definition || gsym->should_report_undefined_symbol()) {
    report_undefined_symbol_at_location(gsym, relinfo, reloc_index, static_cast<off_t>(r_offset));
    return;
  }
  // A symbol with non-default visibility must be defined in this link: the
  // dynamic loader would never bind it.
  unsigned int visibility = gsym->visibility();
  if (visibility != elf::STV_DEFAULT && (gsym->is_from_dynobj() || (undefined && !weak))) {
    const char* kind = visibility == elf::STV_HIDDEN      ? "hidden"
                       : visibility == elf::STV_PROTECTED ? "protected"
                                                          : "internal";
    report_error_at_location(relinfo, reloc_index, static_cast<off_t>(r_offset),
                             _("%s symbol '%s' is not defined locally"), kind, name_for_messages(gsym).c_str());
  }
}

// relocate_section: every relocation of one section applied to its output
// view. The request's VIEW, VIEW_ADDRESS and VIEW_SIZE describe the input
// section's bytes (or, with NEEDS_SPECIAL_OFFSET_HANDLING, the whole output
// section's). TYPES
// as for scan_relocs.
template <int size, bool big_endian, int sh_type, class Target_type, class Relocate,
          class Types = Reloc_types<sh_type, size, big_endian>>
void relocate_section(const Relocate_request<size, big_endian>& request, Target_type* target, Relocate* relocate) {
  using Address = typename elf::Elf_types<size>::Addr;
  const Relocate_info<size, big_endian>* const relinfo = request.relinfo;
  const unsigned char* prelocs = request.prelocs;
  const size_t reloc_count = request.reloc_count;
  Output_section* const output_section = request.output_section;
  const bool needs_special_offset_handling = request.needs_special_offset_handling;
  unsigned char* const view = request.view;
  const Address address = request.view_address;
  const uint64_t view_size = request.view_size;
  const Reloc_symbol_overrides* const overrides = request.overrides;
  auto* object = relinfo->relocated_object;
  const Global_symbol_table* symtab = relinfo->symbol_table;
  unsigned int local_count = object->local_symbol_count();
  bool rule_known = false;
  Discarded_reloc_rule rule = Discarded_reloc_rule::zero_with_warning;
  // The scan has seen the relocations of an allocated section and named
  // their bad symbol indexes.
  const elf::Shdr<size, big_endian> data_header(relinfo->data_header);
  const bool scanned = (data_header.get_sh_flags() & elf::SHF_ALLOC) != 0;
  const uint64_t data_size =
      relocated_section_size<size, big_endian>(object, relinfo->data_index, relinfo->data_header);
  // Every back end's rule: a relocation the scan refused (and reported) has
  // no GOT entry or dynamic relocation to use, so it is left unapplied.
  const bool any_refused = object->has_refused_relocs();

  for (size_t i = 0; i < reloc_count; ++i, prelocs += Types::reloc_size) {
    if (any_refused && object->reloc_was_refused(relinfo->data_index, i)) continue;
    int64_t offset = static_cast<int64_t>(Types::offset(prelocs));
    if (needs_special_offset_handling) {
      // The output section maps only offsets inside the input section.
      if (static_cast<uint64_t>(offset) >= data_size) {
        report_error_at_location(relinfo, i, static_cast<off_t>(Types::offset(prelocs)), _("reloc has bad offset %zu"),
                                 static_cast<size_t>(offset));
        continue;
      }
      offset = static_cast<int64_t>(
          output_section->output_offset(object, relinfo->data_index, static_cast<uint64_t>(offset)));
      if (offset == -1) continue;
    }
    uint64_t info = Types::info(prelocs);
    unsigned int r_sym = reloc_sym<size>(info);
    unsigned int r_type = reloc_type<size>(info);

    const Sized_global_symbol<size>* gsym = nullptr;
    const Local_symbol_value<size>* psymval;
    Local_symbol_value<size> symval;
    Global_symbol* override_symbol = overrides != nullptr ? overrides->get(i) : nullptr;
    if (r_sym < local_count && override_symbol == nullptr) {
      local_symbol_record(object, r_sym, Types::addend(prelocs), &symval, relinfo->local_merge_maps);
      psymval = &symval;
      bool is_ordinary;
      unsigned int shndx = psymval->input_shndx(&is_ordinary);
      // A symbol of no section has been reported; there is nothing to
      // apply.
      if (is_ordinary && shndx >= object->shnum()) continue;
      if (local_section_is_discarded(symtab, object, shndx, is_ordinary)) {
        if (!rule_known) {
          // A back end may know sections of its own that name discarded
          // code in the normal course (PowerPC's descriptors and TOC).
          const std::string name = object->section_name(relinfo->data_index);
          if constexpr (requires { relocate->discarded_reloc_rule(name); })
            rule = relocate->discarded_reloc_rule(name);
          else
            rule = discarded_reloc_rule(name);
          rule_known = true;
        }
        Address value = 0;
        if (rule == Discarded_reloc_rule::use_kept_copy) {
          bool found;
          Address kept = static_cast<Address>(kept_section_address(object, shndx, &found));
          if (found && psymval->holds_plain_value()) value = static_cast<Address>(kept + psymval->input_value());
        } else if (rule == Discarded_reloc_rule::own_place) {
          value = static_cast<Address>(address + offset);
        } else if (rule == Discarded_reloc_rule::zero_with_warning) {
          report_warning_at_location(relinfo, i, static_cast<off_t>(Types::offset(prelocs)),
                                     _("relocation refers to discarded section"));
        }
        symval.set_output_value(value);
      }
    } else {
      Global_symbol* symbol = override_symbol;
      if (symbol == nullptr) {
        symbol = reloc_global_symbol(object, r_sym, !scanned);
        if (symbol == nullptr) continue;
      }
      auto* sized = static_cast<const Sized_global_symbol<size>*>(symbol);
      if (sized->is_forwarder()) sized = static_cast<const Sized_global_symbol<size>*>(symtab->resolve_forwards(sized));
      gsym = sized;
      symval.set_output_value(gsym->value());
      psymval = &symval;
    }

    // The target writes at most the field of its relocation type; an offset
    // outside the view would write outside the section.
    if (offset < 0 || static_cast<uint64_t>(offset) >= view_size) {
      report_error_at_location(relinfo, i, static_cast<off_t>(Types::offset(prelocs)), _("reloc has bad offset %zu"),
                               static_cast<size_t>(offset));
      continue;
    }
    relocate->relocate(relinfo, target, output_section, i, prelocs, r_type, gsym, psymval, view + offset,
                       static_cast<Address>(address + offset), view_size - static_cast<uint64_t>(offset));
    if (gsym != nullptr) {
      // A .gnu.warning section of the symbol's name warns at each use.
      if (gsym->has_warning()) symtab->issue_warning(gsym, relinfo, i, static_cast<off_t>(Types::offset(prelocs)));
      check_global_after_relocation(relinfo, target, i, Types::offset(prelocs), gsym);
    }
  }
}

// The classifiers of relocatable output: the global, local and local-section
// rules of -r and of --emit-relocs. A back end with other needs passes its
// own class with the same three members.
template <int sh_type>
struct Default_relocatable_classify {
  static Reloc_rewrite global_strategy(unsigned int) { return rewrite_copy; }
  static Reloc_rewrite local_non_section_strategy(unsigned int r_type, unsigned int r_sym) {
    return r_type == 0 && r_sym == 0 ? rewrite_discard : rewrite_copy;
  }
  static Reloc_rewrite local_section_strategy(unsigned int) {
    // The bytes a REL relocation type touches are the back end's to say:
    // a REL target supplies its own classifier, built on
    // rel_section_strategy.
    static_assert(sh_type == elf::SHT_RELA, "a REL target supplies its own classifier");
    return rewrite_section_rela;
  }
};

template <int sh_type>
struct Emit_relocs_classify {
  static Reloc_rewrite global_strategy(unsigned int) { return rewrite_copy; }
  static Reloc_rewrite local_non_section_strategy(unsigned int, unsigned int) { return rewrite_copy; }
  static Reloc_rewrite local_section_strategy(unsigned int) {
    return sh_type == elf::SHT_RELA ? rewrite_section_rela : rewrite_section_0;
  }
};

// The -r rule for a REL relocation against a section symbol whose type
// touches BYTES bytes of the contents: the addend stored there is rebased.
inline Reloc_rewrite rel_section_strategy(unsigned int bytes) {
  switch (bytes) {
    case 0:
      return rewrite_section_0;
    case 1:
      return rewrite_section_1;
    case 2:
      return rewrite_section_2;
    case 4:
      return rewrite_section_4;
    case 8:
      return rewrite_section_8;
    default:
      internal_unreachable();
  }
}

// scan_relocatable_relocs: one strategy code per relocation, in order, for
// -r (Classify = Default_relocatable_classify) and --emit-relocs
// (Emit_relocs_classify) output. TYPES as for scan_relocs. A classifier
// whose local_section_strategy also takes the object reports through it;
// one with sectionless_section_symbol (object, r_type) names a section
// symbol of no section itself, in both kinds of link.
template <int size, bool big_endian, int sh_type, class Classify, class Types = Reloc_types<sh_type, size, big_endian>>
void scan_relocatable_relocs(const Scan_request<size, big_endian>& request, Reloc_strategy_record* record) {
  using Sym = elf::Sym<size, big_endian>;
  Sized_relobj_file<size, big_endian>* const object = request.object;
  const unsigned int data_shndx = request.data_shndx;
  const unsigned char* prelocs = request.prelocs;
  const size_t reloc_count = request.reloc_count;
  Output_section* const output_section = request.output_section;
  const bool needs_special_offset_handling = request.needs_special_offset_handling;
  const size_t local_symbol_count = request.local_symbol_count;
  const unsigned char* const plocal_syms = request.plocal_symbols;
  // In a final link the relocation pass reports a bad symbol index; under
  // -r this is the only pass that looks at the relocations' symbols.
  const bool relocatable = reloc_settings().relocatable;
  const unsigned int shnum = object->shnum();
  for (size_t i = 0; i < reloc_count; ++i, prelocs += Types::reloc_size) {
    uint64_t info = Types::info(prelocs);
    unsigned int r_sym = reloc_sym<size>(info);
    unsigned int r_type = reloc_type<size>(info);
    Reloc_rewrite code;
    if (needs_special_offset_handling &&
        !output_section->input_offset_is_mapped(object, data_shndx, Types::offset(prelocs))) {
      code = rewrite_discard;
    } else if (r_sym >= local_symbol_count) {
      const auto& globals = object->global_symbols();
      size_t index = static_cast<size_t>(r_sym) - local_symbol_count;
      if (index < globals.size() && globals[index] != nullptr) {
        code = Classify::global_strategy(r_type);
      } else {
        if (relocatable) object->error(_("relocation refers to bad symbol index %u"), r_sym);
        code = rewrite_discard;
      }
    } else {
      if (plocal_syms == nullptr) internal_unreachable();
      Sym lsym(plocal_syms + static_cast<size_t>(r_sym) * Sym::record_size);
      bool is_ordinary;
      unsigned int shndx = local_symbol_shndx<size, big_endian>(object, r_sym, lsym, &is_ordinary);
      // A section index past the table names nothing (the local symbols'
      // finalisation reports it); neither does a dropped section.
      if (is_ordinary && shndx != elf::SHN_UNDEF && (shndx >= shnum || !object->is_section_included(shndx))) {
        code = rewrite_discard;
      } else if (elf::st_type(lsym.get_st_info()) != elf::STT_SECTION) {
        code = Classify::local_non_section_strategy(r_type, r_sym);
      } else if (!is_ordinary || shndx == elf::SHN_UNDEF) {
        // A section symbol of no section has no output section to stand
        // for it.
        if constexpr (requires { Classify::sectionless_section_symbol(object, r_type); })
          Classify::sectionless_section_symbol(object, r_type);
        else if (relocatable)
          object->error(_("relocation refers to section symbol %u of no section"), r_sym);
        code = rewrite_discard;
      } else {
        if constexpr (requires { Classify::local_section_strategy(r_type, object); })
          code = Classify::local_section_strategy(r_type, object);
        else
          code = Classify::local_section_strategy(r_type);
        // The output relocation names the output section's section symbol.
        if (code != rewrite_discard) object->do_output_section(shndx)->set_needs_symtab_index();
      }
      if (code == rewrite_copy) object->set_must_have_output_symtab_entry(r_sym);
    }
    record->push_strategy(code);
  }
}

// relocate_relocs: the output relocations of one input relocation section of
// -r or --emit-relocs output, by the codes the scan recorded, written into
// RELOC_VIEW. OFFSET_IN_OUTPUT_SECTION is the data section's offset in
// OUTPUT_SECTION, all ones when the output section maps each offset itself;
// VIEW holds the data section's bytes at VIEW_ADDRESS. TYPES as for
// scan_relocs; a Write of TYPES that is made from the output and the input
// record keeps what the plain r_info form cannot carry. A back end that
// edits its special records itself once the writer is done has them written
// as copies (SPECIAL_AS_COPY); otherwise each goes to the target's
// relocate_special_relocatable.
template <int size, bool big_endian, int sh_type, class Types = Reloc_types<sh_type, size, big_endian>,
          bool special_as_copy = false>
void relocate_relocs(const Relocate_relocs_request<size, big_endian>& request) {
  using Address = typename elf::Elf_types<size>::Addr;
  const Relocate_info<size, big_endian>* const relinfo = request.relinfo;
  const unsigned char* prelocs = request.prelocs;
  const size_t reloc_count = request.reloc_count;
  Output_section* const output_section = request.output_section;
  const Address offset_in_output_section = request.offset_in_output_section;
  unsigned char* const view = request.view;
  const Address view_address = request.view_address;
  const uint64_t view_size = request.view_size;
  unsigned char* const reloc_view = request.reloc_view;
  const uint64_t reloc_view_size = request.reloc_view_size;
  using Lv = Local_symbol_entry<size>;
  constexpr Address no_offset = static_cast<Address>(-1);
  auto* object = relinfo->relocated_object;
  const Global_symbol_table* symtab = relinfo->symbol_table;
  const Reloc_strategy_record* record = relinfo->relocatable_record;
  if (record == nullptr) internal_unreachable();
  const bool relocatable = reloc_settings().relocatable;
  const unsigned int local_count = object->local_symbol_count();
  const auto& locals = object->local_values();
  const auto& globals = object->global_symbols();
  unsigned char* pwrite = reloc_view;
  unsigned char* const end = reloc_view + reloc_view_size;
  const uint64_t data_size =
      relocated_section_size<size, big_endian>(object, relinfo->data_index, relinfo->data_header);

  for (size_t i = 0; i < reloc_count; ++i, prelocs += Types::reloc_size) {
    Reloc_rewrite code = record->strategy(i);
    if (code == rewrite_discard) continue;
    if (static_cast<size_t>(end - pwrite) < static_cast<size_t>(Types::reloc_size)) internal_unreachable();
    if (code == rewrite_special && special_as_copy) code = rewrite_copy;
    if (code == rewrite_special) {
      link_params->sized_target<size, big_endian>()->relocate_special_relocatable(
          relinfo, sh_type, prelocs, i, output_section, offset_in_output_section, view, view_address, view_size,
          pwrite);
      pwrite += Types::reloc_size;
      continue;
    }

    const uint64_t info = Types::info(prelocs);
    const unsigned int r_sym = reloc_sym<size>(info);
    const unsigned int r_type = reloc_type<size>(info);
    const Address r_offset = Types::offset(prelocs);

    // The symbol of the output relocation.
    unsigned int new_symndx;
    const Lv* local = nullptr;
    Output_section* symbol_section = nullptr;
    if (r_sym >= local_count) {
      size_t index = static_cast<size_t>(r_sym) - local_count;
      if (index >= globals.size() || globals[index] == nullptr) internal_unreachable();
      const Global_symbol* gsym = globals[index];
      if (gsym->is_forwarder()) gsym = symtab->resolve_forwards(gsym);
      if (!gsym->has_symtab_index()) internal_unreachable();
      new_symndx = gsym->symtab_index();
      if (new_symndx == 0xffffffffu) {
        // Left out of .symtab (--retain-symbols-file): the relocation
        // could name nothing.
        report_error_at_location(relinfo, i, static_cast<off_t>(r_offset),
                                 _("relocation refers to '%s', which the output symbol table "
                                   "leaves out"),
                                 name_for_messages(gsym).c_str());
        new_symndx = 0;
      }
    } else if (r_sym >= locals.size()) {
      internal_unreachable();
    } else if (code == rewrite_copy) {
      new_symndx = 0;
      if (r_sym != 0) {
        uint32_t slot = locals[r_sym].output_symtab_index;
        if (slot == 0 || slot == Lv::must_have) internal_unreachable();
        if (slot == Lv::no_index) {
          // The symbol was left out after an error in its own entry (its
          // name or section index): the relocation can name nothing.
          report_error_at_location(relinfo, i, static_cast<off_t>(r_offset),
                                   _("relocation refers to local symbol %u, which the output "
                                     "symbol table leaves out"),
                                   r_sym);
          slot = 0;
        }
        new_symndx = slot;
      }
    } else if (code <= rewrite_section_4_unaligned) {
      local = &locals[r_sym];
      if (!local->is_ordinary) internal_unreachable();
      symbol_section = object->do_output_section(local->input_shndx);
      if (symbol_section == nullptr || !symbol_section->needs_symtab_index()) internal_unreachable();
      new_symndx = symbol_section->symtab_index();
      if (new_symndx == 0xffffffffu) internal_unreachable();
    } else {
      internal_unreachable();
    }

    // The place: an offset in the output section, or in a final link its
    // address.
    // A place outside the input section would land in its neighbour's
    // bytes: the relocation pass of a final link names it, and under -r
    // it is named here; the record keeps its offset, and the link fails.
    const bool outside = r_offset >= data_size;
    if (outside && relocatable)
      report_error_at_location(relinfo, i, static_cast<off_t>(r_offset), _("reloc has bad offset %zu"),
                               static_cast<size_t>(r_offset));
    Address new_offset;
    if (offset_in_output_section != no_offset) {
      new_offset = static_cast<Address>(r_offset + offset_in_output_section);
    } else if (outside) {
      new_offset = r_offset;
    } else {
      uint64_t mapped = output_section->output_offset(object, relinfo->data_index, r_offset);
      if (mapped == ~uint64_t{0}) internal_unreachable();
      new_offset = static_cast<Address>(mapped);
    }
    if (!relocatable) {
      new_offset = static_cast<Address>(new_offset + view_address);
      if (offset_in_output_section != no_offset)
        new_offset = static_cast<Address>(new_offset - offset_in_output_section);
    }

    auto out = [&] {
      if constexpr (std::is_constructible_v<typename Types::Write, unsigned char*, const unsigned char*>)
        return typename Types::Write(pwrite, prelocs);
      else
        return typename Types::Write(pwrite);
    }();
    out.put_r_offset(new_offset);
    out.put_r_info(elf::Reloc_info<size>::make(new_symndx, r_type));

    if (code == rewrite_copy) {
      if constexpr (Types::has_addend)
        out.put_r_addend(static_cast<typename elf::Elf_types<size>::Sxword>(Types::addend(prelocs)));
    } else if (code == rewrite_section_rela) {
      if constexpr (!Types::has_addend) {
        internal_unreachable();
      } else {
        // The referenced byte's offset within its output section, which
        // the output section's symbol plus the new addend reaches. TLS
        // values count from the TLS block, not from an address. An addend
        // from the input may point past merged data (known only now that
        // the merge is done): the record keeps it, and the link fails.
        const uint64_t addend = static_cast<uint64_t>(Types::addend(prelocs));
        uint64_t named;
        if (!local->has_output_value &&
            merged_reference_is_outside<size>(object, local->input_shndx, local->value, addend, &named)) {
          // The relocation pass of a final link has named it.
          if (relocatable)
            object->error(_("relocation refers to offset 0x%llx outside merged section %u"),
                          static_cast<unsigned long long>(named), local->input_shndx);
          out.put_r_addend(static_cast<typename elf::Elf_types<size>::Sxword>(addend));
          pwrite += Types::reloc_size;
          continue;
        }
        Address value = static_cast<Address>(object->do_local_symbol_value(r_sym, addend));
        Address base = (symbol_section->flags() & elf::SHF_TLS) != 0 && local->has_output_value
                           ? static_cast<Address>(symbol_section->tls_offset())
                           : static_cast<Address>(symbol_section->address());
        out.put_r_addend(static_cast<typename elf::Elf_types<size>::Sxword>(static_cast<Address>(value - base)));
      }
    } else if (code != rewrite_section_0) {
      // The addend sits in the contents, in the width the type touches.
      unsigned int width = code == rewrite_section_1   ? 1
                           : code == rewrite_section_2 ? 2
                           : code == rewrite_section_8 ? 8
                                                       : 4;
      uint64_t place =
          offset_in_output_section != no_offset
              ? static_cast<uint64_t>(r_offset)
              : static_cast<uint64_t>(new_offset) - (relocatable ? 0 : static_cast<uint64_t>(view_address));
      if (place > view_size || width > view_size - place) {
        report_error_at_location(relinfo, i, static_cast<off_t>(r_offset), _("reloc has bad offset %zu"),
                                 static_cast<size_t>(r_offset));
      } else {
        unsigned char* p = view + place;
        uint64_t stored = 0;
        for (unsigned int b = 0; b < width; ++b) {
          unsigned int shift = big_endian ? 8 * (width - 1 - b) : 8 * b;
          stored |= uint64_t{p[b]} << shift;
        }
        uint64_t named;
        if (!local->has_output_value &&
            merged_reference_is_outside<size>(object, local->input_shndx, local->value, stored, &named)) {
          object->error(_("relocation refers to offset 0x%llx outside merged section %u"),
                        static_cast<unsigned long long>(named), local->input_shndx);
          pwrite += Types::reloc_size;
          continue;
        }
        uint64_t value = static_cast<uint64_t>(static_cast<Address>(object->do_local_symbol_value(r_sym, stored)));
        for (unsigned int b = 0; b < width; ++b) {
          unsigned int shift = big_endian ? 8 * (width - 1 - b) : 8 * b;
          p[b] = static_cast<unsigned char>(value >> shift);
        }
      }
    }
    pwrite += Types::reloc_size;
  }
  if (pwrite != end) internal_unreachable();
}

// A back end whose relocations are all of one type, SH_TYPE (SHT_REL or
// SHT_RELA), takes a section of the other type nowhere. The relocation
// scan names the object once; the reference scan (--gc-sections, --icf)
// passes over the section and leaves the message to the relocation scan;
// the application names the object only for a section that is not loaded,
// which no scan saw, and applies nothing. Each says whether the section is
// of the back end's type.
template <int sh_type>
void report_other_reloc_section(const Relobj* object) {
  if (sh_type == elf::SHT_RELA)
    report_error(_("%s: unsupported REL reloc section"), object->name().c_str());
  else
    report_error(_("%s: unsupported RELA reloc section"), object->name().c_str());
}

template <int sh_type>
bool scan_takes_reloc_section(unsigned int section_type, const Relobj* object) {
  if (section_type == static_cast<unsigned int>(sh_type)) return true;
  report_other_reloc_section<sh_type>(object);
  return false;
}

template <int sh_type>
bool gc_takes_reloc_section(unsigned int section_type) {
  return section_type == static_cast<unsigned int>(sh_type);
}

template <int size, bool big_endian, int sh_type>
bool apply_takes_reloc_section(unsigned int section_type, const Relocate_info<size, big_endian>* relinfo) {
  if (section_type == static_cast<unsigned int>(sh_type)) return true;
  const elf::Shdr<size, big_endian> data_header(relinfo->data_header);
  if ((data_header.get_sh_flags() & elf::SHF_ALLOC) == 0)
    report_other_reloc_section<sh_type>(relinfo->relocated_object);
  return false;
}

// A back end's scan_relocs, gc_process_relocs and relocate_section, one call
// each: the section-type check above, then the generic loop over the
// request's relocations with the back end's step object. MAKE_SCAN returns
// the scan step; it is made only for a section that is walked.
// relocate_section_of_type says whether the section was walked, so that the
// caller may ask the step what it was left holding.
template <int size, bool big_endian, int sh_type, class Target_type, class Make_scan>
void scan_relocs_of_type(const Scan_request<size, big_endian>& request, Target_type* target, Make_scan make_scan) {
  if (!scan_takes_reloc_section<sh_type>(request.sh_type, request.object)) return;
  auto scan = make_scan();
  scan_relocs<size, big_endian, sh_type>(request, target, &scan);
}

template <int size, bool big_endian, int sh_type, class Target_type, class Make_scan>
void gc_process_relocs_of_type(const Scan_request<size, big_endian>& request, Target_type* target,
                               Make_scan make_scan) {
  if (!gc_takes_reloc_section<sh_type>(request.sh_type)) return;
  auto scan = make_scan();
  gc_process_relocs<size, big_endian, sh_type>(request, target, &scan);
}

template <int size, bool big_endian, int sh_type, class Target_type, class Relocate>
bool relocate_section_of_type(const Relocate_request<size, big_endian>& request, Target_type* target,
                              Relocate* relocate) {
  if (!apply_takes_reloc_section<size, big_endian, sh_type>(request.sh_type, request.relinfo)) return false;
  relocate_section<size, big_endian, sh_type>(request, target, relocate);
  return true;
}

// The relocatable-link hooks of a back end whose relocations are all of one
// type, SH_TYPE (SHT_REL or SHT_RELA). A section of the other type cannot be
// rewritten: the -r scan (REPORT_OTHER) names the object in an error, the
// --emit-relocs scan leaves that to the section's own relocation pass, and
// every relocation in it is dropped so that the record and the relocation
// pass still agree on the count.
template <int size, bool big_endian, int sh_type, class Classify>
void scan_relocatable_relocs_of_type(bool report_other, const Scan_request<size, big_endian>& request,
                                     Reloc_strategy_record* record) {
  if (request.sh_type != static_cast<unsigned int>(sh_type)) {
    if (report_other) report_other_reloc_section<sh_type>(request.object);
    for (size_t i = 0; i < request.reloc_count; ++i) record->push_strategy(rewrite_discard);
    return;
  }
  scan_relocatable_relocs<size, big_endian, sh_type, Classify>(request, record);
}

// Their output relocations: a section of the other type's were all dropped
// by the scan.
template <int size, bool big_endian, int sh_type, bool special_as_copy = false>
void relocate_relocs_of_type(const Relocate_relocs_request<size, big_endian>& request) {
  if (request.sh_type != static_cast<unsigned int>(sh_type)) return;
  relocate_relocs<size, big_endian, sh_type, Reloc_types<sh_type, size, big_endian>, special_as_copy>(request);
}

}  // namespace quarry

#endif
