// Split-stack call adjustment. A function compiled for split stacks starts
// with a check of the stack's limit that calls "__morestack" when the stack
// is short; code built without split stacks makes no such check and expects
// an ordinary, large stack. When split-stack code calls such code, the caller
// has to ask for more room up front, so the target rewrites the caller's
// prologue, and may have the caller's calls to one routine go to another.
//
// Only calls to functions defined in objects without the split-stack note
// count. A call is given to the function with the greatest start at or
// below it, whether or not it lies inside that function's size: code after
// the end of a sized function (padding, a cold part) still belongs to it.
#include "linker/relocs/split-stack.h"

#include <set>
#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/relobj.h"
#include "linker/relocs/relocs.h"
#include "linker/input/sized-relobj.h"
#include "linker/symbols/symtab.h"

namespace quarry {

namespace {

// The global symbol of relocation symbol index R_SYM, or null when the
// index lies past the object's symbols; the relocation step reports that
// index when it meets it.
template <int size, bool big_endian>
Global_symbol* global_symbol_or_null(Sized_relobj_file<size, big_endian>* object, unsigned int r_sym) {
  const auto& globals = object->global_symbols();
  size_t index = static_cast<size_t>(r_sym) - object->local_symbol_count();
  return index < globals.size() ? globals[index] : nullptr;
}

// Whether SYMBOL is defined in an input object built without split stacks.
// Symbols of linker-made data, segments and constants have no code of an
// object behind them.
bool defined_in_unsplit_object(const Global_symbol* symbol) {
  if (symbol->source() != source_object || symbol->is_undefined()) return false;
  const Object* object = symbol->object();
  return object != nullptr && !object->uses_split_stack();
}

template <int size, bool big_endian, unsigned int sh_type>
void split_stack_adjust_reltype(Sized_relobj_file<size, big_endian>* object, const Global_symbol_table* symtab,
                                const unsigned char* section_headers, unsigned int data_shndx,
                                const unsigned char* prelocs, size_t reloc_count, unsigned char* view,
                                uint64_t view_size, std::unique_ptr<Reloc_symbol_overrides>* overrides,
                                Sized_target<size, big_endian>* target) {
  constexpr size_t entry_size =
      sh_type == elf::SHT_REL ? elf::Elf_sizes<size>::rel_size : elf::Elf_sizes<size>::rela_size;
  const unsigned int local_count = object->local_symbol_count();
  auto reloc_offset = [&](size_t i) {
    // r_offset leads both entry forms.
    elf::Rel<size, big_endian> rel(prelocs + i * entry_size);
    return static_cast<int64_t>(rel.get_r_offset());
  };

  // The calls into code without split-stack support, in relocation order.
  std::vector<int64_t> references;
  for (size_t i = 0; i < reloc_count; ++i) {
    const unsigned char* reloc = prelocs + i * entry_size;
    unsigned int r_sym = target->do_reloc_info_symbol(reloc);
    if (r_sym < local_count) continue;
    Global_symbol* symbol = global_symbol_or_null(object, r_sym);
    if (symbol == nullptr) continue;
    if (symbol->is_forwarder()) symbol = symtab->resolve_forwards(symbol);
    if (!defined_in_unsplit_object(symbol)) continue;
    if (symbol->type() == elf::STT_FUNC &&
        target->do_is_call_to_unsplit(symbol, reloc, view, static_cast<size_t>(view_size)))
      references.push_back(reloc_offset(i));
  }
  if (references.empty()) return;

  // Only now is the symbol table worth reading.
  Function_extent_map functions;
  find_functions(object, section_headers, data_shndx, &functions);
  if (functions.empty()) return;

  Function_extent_map callers;
  for (int64_t place : references) {
    auto it = functions.lower_bound(place);
    if (it == functions.end()) {
      it = std::prev(functions.end());
    } else if (it->first != place) {
      if (it == functions.begin()) continue;  // before the first function
      --it;
    }
    callers.insert(*it);
  }

  Target& link_target = *target;
  for (const auto& [start, function_size] : callers) {
    std::string from;
    std::string to;
    if (!link_target.do_adjust_call_to_unsplit(object, data_shndx, static_cast<off_t>(start),
                                               static_cast<size_t>(function_size), prelocs, reloc_count, view,
                                               static_cast<size_t>(view_size), &from, &to)) {
      link_target.report_missing_split_stack_support(object->name().c_str());
      continue;
    }
    if (from.empty()) continue;
    if (to.empty()) internal_unreachable();

    const uint64_t end = static_cast<uint64_t>(start) + function_size;
    Global_symbol* replacement = nullptr;
    for (size_t i = 0; i < reloc_count; ++i) {
      unsigned int r_sym = target->do_reloc_info_symbol(prelocs + i * entry_size);
      if (r_sym < local_count) continue;
      int64_t place = reloc_offset(i);
      if (place < start || static_cast<uint64_t>(place) >= end) continue;
      // The name the relocation itself uses, before forwarding: the call
      // as the compiler wrote it.
      const Global_symbol* own = global_symbol_or_null(object, r_sym);
      if (own == nullptr || from != own->name()) continue;
      if (replacement == nullptr) {
        replacement = symtab->find_symbol_by_name(to.c_str(), nullptr);
        if (replacement == nullptr) {
          object->error(_("could not convert call to '%s' to '%s'"), from.c_str(), to.c_str());
          break;
        }
      }
      if (*overrides == nullptr) *overrides = std::make_unique<Reloc_symbol_overrides>(reloc_count);
      (*overrides)->set(i, replacement);
    }
  }
}

}  // namespace

template <int size, bool big_endian>
void find_functions(Sized_relobj_file<size, big_endian>* object, const unsigned char* section_headers,
                    unsigned int shndx, Function_extent_map* functions) {
  using Shdr = elf::Shdr<size, big_endian>;
  using Sym = elf::Sym<size, big_endian>;
  constexpr unsigned int shdr_size = elf::Elf_sizes<size>::shdr_size;
  constexpr unsigned int sym_size = elf::Elf_sizes<size>::sym_size;
  const unsigned int symtab_shndx = object->symtab_shndx();
  // An object without a symbol table has no global symbols either, so no
  // call of its could have brought us here.
  if (symtab_shndx == 0 || symtab_shndx >= object->shnum()) return;
  Shdr symtab(section_headers + static_cast<size_t>(symtab_shndx) * shdr_size);
  if (symtab.get_sh_type() != elf::SHT_SYMTAB) internal_unreachable();
  uint64_t bytes = symtab.get_sh_size();
  if (!section_in_file(object, symtab.get_sh_offset(), bytes)) return;
  const unsigned char* symbols =
      object->view(static_cast<off_t>(symtab.get_sh_offset()), static_cast<off_t>(bytes), true, true);
  const uint64_t count = bytes / sym_size;
  const Target& target = link_params->target();
  for (uint64_t i = 0; i < count; ++i) {
    Sym sym(symbols + i * sym_size);
    if (elf::st_type(sym.get_st_info()) != elf::STT_FUNC || sym.get_st_size() == 0) continue;
    unsigned int sym_shndx = sym.get_st_shndx();
    if (sym_shndx == elf::SHN_XINDEX)
      sym_shndx = object->extended_section_index(static_cast<unsigned int>(i));
    else if (sym_shndx >= elf::SHN_LORESERVE)
      continue;  // absolute, common and the other reserved indexes
    uint64_t offset = sym.get_st_value();
    target.do_function_descriptor_location(object, &sym_shndx, &offset);
    if (sym_shndx != shndx) continue;
    (*functions)[static_cast<int64_t>(offset)] = sym.get_st_size();
  }
}

template <int size, bool big_endian>
void split_stack_adjust(Sized_relobj_file<size, big_endian>* object, const Global_symbol_table* symtab,
                        const unsigned char* section_headers, unsigned int sh_type, unsigned int data_shndx,
                        const unsigned char* prelocs, size_t reloc_count, unsigned char* view, uint64_t view_size,
                        std::unique_ptr<Reloc_symbol_overrides>* overrides, Sized_target<size, big_endian>* target) {
  if (sh_type == elf::SHT_REL)
    split_stack_adjust_reltype<size, big_endian, elf::SHT_REL>(object, symtab, section_headers, data_shndx, prelocs,
                                                               reloc_count, view, view_size, overrides, target);
  else if (sh_type == elf::SHT_RELA)
    split_stack_adjust_reltype<size, big_endian, elf::SHT_RELA>(object, symtab, section_headers, data_shndx, prelocs,
                                                                reloc_count, view, view_size, overrides, target);
  else
    internal_unreachable();
}

#define QUARRY_INSTANTIATE(size, big_endian)                                                                          \
  template void split_stack_adjust<size, big_endian>(                                                                 \
      Sized_relobj_file<size, big_endian>*, const Global_symbol_table*, const unsigned char*, unsigned int,           \
      unsigned int, const unsigned char*, size_t, unsigned char*, uint64_t, std::unique_ptr<Reloc_symbol_overrides>*, \
      Sized_target<size, big_endian>*);                                                                               \
  template void find_functions<size, big_endian>(Sized_relobj_file<size, big_endian>*, const unsigned char*,          \
                                                 unsigned int, Function_extent_map*);
QUARRY_INSTANTIATE(32, false)
QUARRY_INSTANTIATE(32, true)
QUARRY_INSTANTIATE(64, false)
QUARRY_INSTANTIATE(64, true)
#undef QUARRY_INSTANTIATE

}  // namespace quarry
