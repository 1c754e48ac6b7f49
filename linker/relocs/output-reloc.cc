// Output relocation records and the relocation sections that hold them:
// construction with its invariants, resolution of symbol index, value and
// place at write time, the order of a sorted dynamic section, and the writer.
#include "linker/relocs/output-reloc.h"

#include <algorithm>

#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/object.h"
#include "linker/base/worker-team.h"
#include "linker/symbols/symtab.h"

namespace quarry {

namespace {

// In get_address a place section equal to this value means that the record sits in no input
// section: place_ is then output data, or null when place_offset_ alone is the address. The
// constructors that take output data never assign place_shndx_, while those that take an object
// store a real section index over it.
constexpr uint32_t kNoPlace = 0xfffffffc;
// The answer of the offset and address lookups below when they have no single value to give. It is
// cast to Address before each comparison, so that a 32-bit record compares against 0xffffffff and
// not against a 64-bit pattern it could never equal.
constexpr uint64_t kAllOnes = ~uint64_t{0};

}  // namespace

// ---------------------------------------------------------------------------
// The REL record.

template <bool dynamic, int size, bool big_endian>
void Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::set_type_and_flags(unsigned int type, bool is_relative,
                                                                               bool is_symbolless,
                                                                               bool is_section_symbol,
                                                                               bool use_plt_offset) {
  // Each constructor has asserted that the type is below 1 << 28 before it comes here. The flags
  // have to be in place before set_needs_dynsym_index runs, since that method reads is_symbolless_
  // and is_section_symbol_.
  type_ = type;
  is_relative_ = is_relative;
  is_symbolless_ = is_symbolless;
  is_section_symbol_ = is_section_symbol;
  use_plt_offset_ = use_plt_offset;
}

// A record against a global symbol, placed in output data. local_index_ holds CODE_GLOBAL, which
// tells the later methods to read referent_ as a Global_symbol. A null symbol is accepted and is
// written as symbol index 0, but symbol_value refuses it, so a symbolless RELA record needs a real
// symbol.
template <bool dynamic, int size, bool big_endian>
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::Output_reloc(Global_symbol* gsym, unsigned int type,
                                                                    Output_data* od, Address address, bool is_relative,
                                                                    bool is_symbolless, bool use_plt_offset)
    : referent_(gsym), place_(od), place_offset_(address), local_index_(CODE_GLOBAL) {
  // A type of exactly 1 << 28 already ends in an internal error here, at the append, and not later
  // when the entry is written.
  internal_assert(type < (1U << 28));
  set_type_and_flags(type, is_relative, is_symbolless, false, use_plt_offset);
  // Only dynamic records ask for a .dynsym entry. The request is made at construction because
  // get_symbol_index merely reads the index at write time and cannot add a symbol then.
  if (dynamic) set_needs_dynsym_index();
}

// The same global reference, placed in input section shndx of an object. The address is an offset
// within that input section, and get_address turns it into an output address at write time, when
// the layout is known.
template <bool dynamic, int size, bool big_endian>
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::Output_reloc(Global_symbol* gsym, unsigned int type,
                                                                    Relobj* relobj, unsigned int shndx, Address address,
                                                                    bool is_relative, bool is_symbolless,
                                                                    bool use_plt_offset)
    : referent_(gsym), place_(relobj), place_offset_(address), local_index_(CODE_GLOBAL) {
  // CODE_INVALID names no section, so it is refused before it can be stored as a place.
  if (shndx == CODE_INVALID) internal_unreachable();
  place_shndx_ = shndx;
  internal_assert(type < (1U << 28));
  set_type_and_flags(type, is_relative, is_symbolless, false, use_plt_offset);
  if (dynamic) set_needs_dynsym_index();
}

// A record against something local to an object. With is_section_symbol set, local_index is a
// section index, since it is handed to do_output_section; otherwise it is the index of a local
// symbol in that object.
template <bool dynamic, int size, bool big_endian>
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::Output_reloc(Relobj* relobj, unsigned int local_index,
                                                                    unsigned int type, Output_data* od, Address address,
                                                                    bool is_relative, bool is_symbolless,
                                                                    bool is_section_symbol, bool use_plt_offset)
    : referent_(relobj), place_(od), place_offset_(address), local_index_(local_index) {
  // The index shares its field with the codes that say what referent_ is. A local index equal to
  // CODE_GLOBAL would make the later methods read the object as a Global_symbol, so both values
  // are refused here.
  if (local_index == CODE_GLOBAL || local_index == CODE_INVALID) internal_unreachable();
  internal_assert(type < (1U << 28));
  set_type_and_flags(type, is_relative, is_symbolless, is_section_symbol, use_plt_offset);
  if (dynamic) set_needs_dynsym_index();
}

// The local form with its place in an input section. One object supplies both the referent and the
// place, so local_index and shndx are both read against it.
template <bool dynamic, int size, bool big_endian>
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::Output_reloc(Relobj* relobj, unsigned int local_index,
                                                                    unsigned int type, unsigned int shndx,
                                                                    Address address, bool is_relative,
                                                                    bool is_symbolless, bool is_section_symbol,
                                                                    bool use_plt_offset)
    : referent_(relobj), place_(relobj), place_offset_(address), local_index_(local_index) {
  if (local_index == CODE_GLOBAL || local_index == CODE_INVALID || shndx == CODE_INVALID) internal_unreachable();
  place_shndx_ = shndx;
  internal_assert(type < (1U << 28));
  set_type_and_flags(type, is_relative, is_symbolless, is_section_symbol, use_plt_offset);
  if (dynamic) set_needs_dynsym_index();
}

// A record against an output section. The dynamic form asks for the section's .dynsym entry
// through set_needs_dynsym_index; the other form marks the section for .symtab directly, even when
// the record is relative.
template <bool dynamic, int size, bool big_endian>
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::Output_reloc(Output_section* os, unsigned int type,
                                                                    Output_data* od, Address address, bool is_relative)
    : referent_(os), place_(od), place_offset_(address), local_index_(CODE_OUTPUT_SECTION) {
  // A relative record against a section carries the section's address in
  // its addend and names no symbol.
  internal_assert(type < (1U << 28));
  // is_relative is passed a second time as is_symbolless. A relative record thus skips the .dynsym
  // request and writes index 0, and its RELA addend becomes the section's address plus the given
  // addend.
  set_type_and_flags(type, is_relative, is_relative, true, false);
  if (dynamic)
    set_needs_dynsym_index();
  else
    os->set_needs_symtab_index();
}

// As above, with the place in an input section of an object, which may belong to a different
// output section than the one referred to.
template <bool dynamic, int size, bool big_endian>
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::Output_reloc(Output_section* os, unsigned int type,
                                                                    Relobj* relobj, unsigned int shndx, Address address,
                                                                    bool is_relative)
    : referent_(os), place_(relobj), place_offset_(address), local_index_(CODE_OUTPUT_SECTION) {
  if (shndx == CODE_INVALID) internal_unreachable();
  place_shndx_ = shndx;
  internal_assert(type < (1U << 28));
  set_type_and_flags(type, is_relative, is_relative, true, false);
  if (dynamic)
    set_needs_dynsym_index();
  else
    os->set_needs_symtab_index();
}

// A record with no symbol at all: referent_ is not set here and the symbol index is written as 0.
// No .dynsym request is made, as there is nothing to request.
template <bool dynamic, int size, bool big_endian>
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::Output_reloc(unsigned int type, Output_data* od, Address address,
                                                                    bool is_relative)
    : place_(od), place_offset_(address), local_index_(NO_SYMBOL) {
  internal_assert(type < (1U << 28));
  // is_symbolless stays false even for a relative record. It would send entry_addend to
  // symbol_value, which refuses NO_SYMBOL; as it stands, the addend given by the caller is written
  // unchanged.
  set_type_and_flags(type, is_relative, false, false, false);
}

template <bool dynamic, int size, bool big_endian>
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::Output_reloc(unsigned int type, Relobj* relobj,
                                                                    unsigned int shndx, Address address,
                                                                    bool is_relative)
    : place_(relobj), place_offset_(address), local_index_(NO_SYMBOL) {
  if (shndx == CODE_INVALID) internal_unreachable();
  place_shndx_ = shndx;
  internal_assert(type < (1U << 28));
  set_type_and_flags(type, is_relative, false, false, false);
}

// A record whose meaning belongs to the target. The argument is kept as an opaque pointer and
// handed back when the symbol index and, for RELA, the addend are wanted, so it must stay valid
// until the section is written.
template <bool dynamic, int size, bool big_endian>
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::Output_reloc(unsigned int type, void* arg, Output_data* od,
                                                                    Address address)
    : referent_(arg), place_(od), place_offset_(address), local_index_(CODE_TARGET) {
  internal_assert(type < (1U << 28));
  set_type_and_flags(type, false, false, false, false);
}

template <bool dynamic, int size, bool big_endian>
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::Output_reloc(unsigned int type, void* arg, Relobj* relobj,
                                                                    unsigned int shndx, Address address)
    : referent_(arg), place_(relobj), place_offset_(address), local_index_(CODE_TARGET) {
  if (shndx == CODE_INVALID) internal_unreachable();
  place_shndx_ = shndx;
  internal_assert(type < (1U << 28));
  set_type_and_flags(type, false, false, false, false);
}

// Valid for target records alone. For the other kinds referent_ is a symbol, an object or a
// section, and handing it to the target as its own argument would make the target misread it.
template <bool dynamic, int size, bool big_endian>
void* Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::target_arg() const {
  if (local_index_ != CODE_TARGET) internal_unreachable();
  return referent_;
}

// Asks for a .dynsym entry for whatever the record refers to, choosing the type of referent_ by
// local_index_. The cases match those of get_symbol_index: what is requested here is the index
// read there, so a change to one needs the same change in the other.
template <bool dynamic, int size, bool big_endian>
void Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::set_needs_dynsym_index() {
  // Such a record writes index 0, so a request would only add an unused symbol to .dynsym.
  if (is_symbolless_) return;
  switch (local_index_) {
    case NO_SYMBOL:
    case CODE_TARGET:
      return;
    case CODE_INVALID:
      internal_unreachable();
    case CODE_OUTPUT_SECTION:
      static_cast<Output_section*>(referent_)->set_needs_dynsym_index();
      return;
    case CODE_GLOBAL:
      // A null global symbol means symbol index 0, which needs no request.
      if (referent_ != nullptr) static_cast<Global_symbol*>(referent_)->mark_needs_dynsym_entry();
      return;
    default: {
      Relobj* object = static_cast<Relobj*>(referent_);
      // A section symbol of an input file has no entry of its own in the output; the symbol of the
      // output section that received the input section stands for it. A section with no output
      // section cannot be named, and that is an internal error.
      if (is_section_symbol_) {
        Output_section* os = object->do_output_section(local_index_);
        if (os == nullptr) internal_unreachable();
        os->set_needs_dynsym_index();
      } else {
        object->set_needs_output_dynsym_entry(local_index_);
      }
      return;
    }
  }
}

template <bool dynamic, int size, bool big_endian>
unsigned int Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::get_symbol_index() const {
  if (is_symbolless_) return 0;
  unsigned int index;
  switch (local_index_) {
    case CODE_INVALID:
      internal_unreachable();
    case CODE_TARGET:
      // The target receives its own argument and the type, and decides which symbol, if any, the
      // entry names.
      index = link_params->target().do_reloc_symbol_index(referent_, type_);
      break;
    case CODE_OUTPUT_SECTION: {
      auto* os = static_cast<Output_section*>(referent_);
      index = dynamic ? os->dynsym_index() : os->symtab_index();
      break;
    }
    case CODE_GLOBAL:
      if (referent_ == nullptr) return 0;
      index = dynamic ? static_cast<Global_symbol*>(referent_)->dynsym_index()
                      : static_cast<Global_symbol*>(referent_)->symtab_index();
      break;
    case NO_SYMBOL:
      return 0;
    default: {
      Relobj* object = static_cast<Relobj*>(referent_);
      if (is_section_symbol_) {
        Output_section* os = object->do_output_section(local_index_);
        if (os == nullptr) internal_unreachable();
        index = dynamic ? os->dynsym_index() : os->symtab_index();
        break;
      }
      return dynamic ? object->dynsym_index(local_index_) : object->symtab_index(local_index_);
    }
  }
  // An all-ones index from the target, an output section or a global symbol is an internal error,
  // so that it is not packed into r_info as if it were a symbol number.
  if (index == 0xffffffff) internal_unreachable();
  return index;
}

// The address of the referent plus the addend, for records that name no symbol and so must carry
// the whole value in the addend. A global symbol at 0x4000 with addend 8 gives 0x4008. The
// arithmetic is cut to Address, so for 32 bits it wraps modulo 2^32.
template <bool dynamic, int size, bool big_endian>
typename Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::Address
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::symbol_value(Address addend) const {
  if (local_index_ == CODE_GLOBAL) {
    auto* gsym = static_cast<Sized_global_symbol<size>*>(referent_);
    if (gsym == nullptr) internal_unreachable();
    // A PLT entry stands for the whole function; no addend applies to it.
    if (use_plt_offset_ && gsym->has_plt_offset())
      return static_cast<Address>(link_params->target().do_plt_address_for_global(gsym));
    return static_cast<Address>(gsym->value() + addend);
  }
  if (local_index_ == CODE_OUTPUT_SECTION) {
    // An output section has no PLT entry, so the flag can only come from a wrongly built record.
    if (use_plt_offset_) internal_unreachable();
    return static_cast<Address>(static_cast<Output_section*>(referent_)->address() + addend);
  }
  // What gets past this check is a plain local symbol index. A section symbol is refused because
  // its value is handled as an offset by local_section_offset.
  if (local_index_ == NO_SYMBOL || local_index_ >= CODE_INVALID || is_section_symbol_) internal_unreachable();
  Relobj* object = static_cast<Relobj*>(referent_);
  // As for a global symbol, the address of the PLT entry is returned without the addend. Here the
  // flag alone decides; there is no test for whether the symbol has an entry.
  if (use_plt_offset_)
    return static_cast<Address>(link_params->target().do_plt_address_for_local(object, local_index_));
  return static_cast<Address>(object->do_local_symbol_value(local_index_, addend));
}

// Reports an addend that points past the end of a mergeable input section, and returns true once
// the error is issued. A section index out of range or a section without SHF_MERGE gives false
// with no message. For a section of 0x20 bytes, 0x20 is accepted and 0x21 is reported, while -4 is
// accepted both as 0xfffffffc and as its 64-bit pattern.
bool merged_addend_is_outside(Relobj* object, unsigned int shndx, uint64_t addend) {
  if (shndx >= object->shnum() || (object->section_flags(shndx) & elf::SHF_MERGE) == 0) return false;
  // A small negative addend applies after the byte its symbol names, as
  // the value lookup takes it (the same bound); the section's end itself is
  // a place.
  if (addend >= 0xffffff00u) return false;
  if (addend <= object->section_size(shndx)) return false;
  object->error(_("relocation refers to offset 0x%llx outside merged section %u"),
                static_cast<unsigned long long>(addend), shndx);
  return true;
}

// The addend for a record against a section symbol, as an offset from the start of the output
// section and not as an address: the entry names the output section's symbol, so the loader or a
// later link adds the section's address itself.
template <bool dynamic, int size, bool big_endian>
typename Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::Address
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::local_section_offset(Address addend) const {
  if (local_index_ == NO_SYMBOL || local_index_ >= CODE_INVALID || !is_section_symbol_) internal_unreachable();
  Relobj* object = static_cast<Relobj*>(referent_);
  Output_section* os = object->do_output_section(local_index_);
  if (os == nullptr) internal_unreachable();
  // When the input section was placed as one block, its offset applies to every byte. A block at
  // 0x40 with addend 0x10 gives 0x50. All ones means that no single offset holds, and the byte has
  // to be looked up.
  Address off = static_cast<Address>(object->do_output_section_offset(local_index_));
  if (off != static_cast<Address>(kAllOnes)) return static_cast<Address>(off + addend);
  // A merged input section: the place of the byte the addend names,
  // measured from the output section's start. The addend comes from the
  // input and may name no byte of the section: every target's dynamic
  // relocations meet the same check as the relocations applied in place.
  uint64_t where = 0;
  // An addend that names no byte is bad input and not an internal fault, so it is reported against
  // the object. The 0 returned lets writing go on, with the error already recorded.
  if (!os->find_output_address(object, local_index_, addend, &where) ||
      static_cast<Address>(where) == static_cast<Address>(kAllOnes)) {
    object->error(_("relocation refers to offset 0x%llx outside merged section %u"),
                  static_cast<unsigned long long>(addend), local_index_);
    return 0;
  }
  // The lookup yields an address, so the section's start is taken off again: 0x5030 in a section
  // at 0x5000 gives 0x30, the same measure as the block case above.
  return static_cast<Address>(where - os->address());
}

// Resolves the record's place to the address written as r_offset. There are three kinds: a bare
// address, output data plus an offset, and an input section of an object. The answer relies on
// final addresses, so it must not be asked for before layout is done.
template <bool dynamic, int size, bool big_endian>
typename Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::Address
Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::get_address() const {
  if (place_shndx_ == kNoPlace) {
    // With no output data to add, the offset is the address itself, as for 0x8000 with a null
    // place.
    if (place_ == nullptr) return place_offset_;
    return static_cast<Address>(static_cast<Output_data*>(place_)->address() + place_offset_);
  }
  Relobj* object = static_cast<Relobj*>(place_);
  // A place the output no longer maps (an unwind table or entry merged
  // away after the scan) is kept only for a relocation the scan refused
  // already: that output is never kept, and the address is of no use.
  auto unmapped_place = [] {
    internal_assert(link_params->errors()->error_count() != 0);
    return Address{0};
  };
  // The place is looked up from the object and section index now, and not kept as an address from
  // the scan, since the input section may have moved or been dropped in between.
  Output_section* os = object->do_output_section(place_shndx_);
  if (os == nullptr) return unmapped_place();
  Address off = static_cast<Address>(object->do_output_section_offset(place_shndx_));
  if (off != static_cast<Address>(kAllOnes)) return static_cast<Address>(os->address() + off + place_offset_);
  // No single offset covers this input section, so its place is found for this one offset. All
  // ones from the lookup means that the byte is not in the output.
  uint64_t where = os->output_address(object, place_shndx_, place_offset_);
  if (static_cast<Address>(where) == static_cast<Address>(kAllOnes)) return unmapped_place();
  return static_cast<Address>(where);
}

template <bool dynamic, int size, bool big_endian>
void Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::write_rel_entry(unsigned char* p) const {
  write_rel_entry(p, get_address());
}

// Takes an address already resolved, so that a sorted write can reuse the one in its key. The
// symbol index is still resolved here. Symbol 5 with type 1 gives an r_info of 0x501 in ELF32 and
// 0x500000001 in ELF64.
template <bool dynamic, int size, bool big_endian>
void Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::write_rel_entry(unsigned char* p, Address address) const {
  elf::Rel_write<size, big_endian> entry(p);
  entry.put_r_offset(address);
  // ELF32 keeps 8 bits of type under a 24-bit symbol index.
  entry.put_r_info(elf::Reloc_info<size>::make(get_symbol_index(), type_));
}

// Three-way comparison with a negative, zero or positive result. Zero means that the fields of a
// REL entry agree; addends are not part of it. reloc_key_precedes applies the same order to
// precomputed keys, so the two have to be changed together.
template <bool dynamic, int size, bool big_endian>
int Output_reloc<elf::SHT_REL, dynamic, size, big_endian>::compare_reloc_order(const Output_reloc& other) const {
  // Relative relocations first, so the dynamic loader can run through them
  // in one tight loop (DT_RELCOUNT); then grouped by symbol, which lets it
  // reuse one lookup for consecutive relocations.
  if (is_relative_ != other.is_relative_) return is_relative_ ? -1 : 1;
  // Relative records are all written without regard to a symbol, so they go straight to the
  // address comparison.
  if (!is_relative_) {
    unsigned int a = get_symbol_index();
    unsigned int b = other.get_symbol_index();
    if (a != b) return a < b ? -1 : 1;
  }
  // Addresses compare as signed 64-bit values: in a 64-bit output an address with its top bit set
  // comes before 0x1000. A 32-bit address is widened with zeros first, so it stays positive and
  // keeps its unsigned order.
  int64_t a = static_cast<int64_t>(static_cast<uint64_t>(get_address()));
  int64_t b = static_cast<int64_t>(static_cast<uint64_t>(other.get_address()));
  if (a != b) return a < b ? -1 : 1;
  if (type_ != other.type_) return type_ < other.type_ ? -1 : 1;
  return 0;
}

// ---------------------------------------------------------------------------
// The RELA record.

template <bool dynamic, int size, bool big_endian>
typename Output_reloc<elf::SHT_RELA, dynamic, size, big_endian>::Address
Output_reloc<elf::SHT_RELA, dynamic, size, big_endian>::entry_addend() const {
  // The order of these tests matters. A target record goes first because its referent is opaque to
  // the methods below, which would refuse it.
  if (rel_.is_target_code())
    return static_cast<Address>(link_params->target().do_reloc_addend(rel_.target_arg(), rel_.type(), addend_));
  // No symbol is left for the loader to look up, so the symbol's value is folded into the addend.
  if (rel_.is_symbolless()) return rel_.symbol_value(addend_);
  if (rel_.refers_to_local_section()) return rel_.local_section_offset(addend_);
  // A global symbol, a plain local symbol or no symbol at all: the entry keeps the addend as it
  // was given, and the reader of the entry adds the symbol's value, if there is one.
  return addend_;
}

template <bool dynamic, int size, bool big_endian>
void Output_reloc<elf::SHT_RELA, dynamic, size, big_endian>::write_rela_entry(unsigned char* p) const {
  write_rela_entry(p, rel_.get_address());
}

template <bool dynamic, int size, bool big_endian>
void Output_reloc<elf::SHT_RELA, dynamic, size, big_endian>::write_rela_entry(unsigned char* p, Address address) const {
  // A RELA entry begins with the same two fields as a REL entry, so the REL writer fills those and
  // only the addend is added behind them in the same buffer.
  rel_.write_rel_entry(p, address);
  elf::Rela_write<size, big_endian> entry(p);
  entry.put_r_addend(static_cast<typename elf::Elf_types<size>::Sxword>(entry_addend()));
}

// ---------------------------------------------------------------------------
// The relocation section.

template <int sh_type, bool dynamic, int size, bool big_endian>
void Output_data_reloc<sh_type, dynamic, size, big_endian>::append_reloc(Output_data* place_data,
                                                                         const Record& record) {
  // Every add method shown here ends in this one, which keeps the size, the relative count and the
  // marks on the place in step with the list. Records pushed by another path would leave the
  // section's size wrong, and do_write_generic would then refuse to write.
  records_.push_back(record);
  size_t count = records_.size();
  // A record after the size became final: the check is the size setter's.
  set_current_data_size(count * entry_size);
  // The layout adds DT_TEXTREL when a read-only section carries the mark.
  if (dynamic && place_data != nullptr) place_data->set_has_dynamic_reloc();
  // The count behind relative_count. Records that merely name no symbol do not raise it; the
  // relative flag alone decides.
  if (record.is_relative()) count_relative();
  // The object learns the position of the record in append order, 0 for the first. Sorting does
  // not disturb that position, because it moves keys and leaves records_ as it is.
  if (Relobj* object = record.place_object()) object->add_dynamic_reloc_at(static_cast<unsigned int>(count - 1));
}

// Guards the narrowing casts of the generic add methods, which would drop the upper half without
// notice. With 32 bits an addend of 0xfffffffc passes and is written as -4, but the 64-bit pattern
// 0xfffffffffffffffc is an internal error. With 64 bits nothing is refused.
template <int sh_type, bool dynamic, int size, bool big_endian>
void Output_data_reloc<sh_type, dynamic, size, big_endian>::convert_types(uint64_t offset, uint64_t addend) {
  if (size == 32 && ((offset >> 32) != 0 || (is_rela && (addend >> 32) != 0))) internal_unreachable();
}

// Takes 64-bit values whatever the class of the output, so a caller need not know the size. The
// record is neither relative nor symbolless and does not use the PLT.
template <int sh_type, bool dynamic, int size, bool big_endian>
void Output_data_reloc<sh_type, dynamic, size, big_endian>::add_global_generic(Global_symbol* symbol, unsigned int type,
                                                                               Output_data* place_data, uint64_t offset,
                                                                               uint64_t addend) {
  // A REL entry has no field for an addend. A nonzero one would be lost, so the caller must have
  // dealt with it beforehand.
  internal_assert(is_rela || addend == 0);
  convert_types(offset, addend);
  append_reloc(place_data, make(symbol, type, place_data, static_cast<Address>(offset), static_cast<Address>(addend),
                                false, false, false));
}

// The place is given twice, for different purposes: place_data receives the mark for dynamic
// relocations, while the object and place_section decide the address that is written.
template <int sh_type, bool dynamic, int size, bool big_endian>
void Output_data_reloc<sh_type, dynamic, size, big_endian>::add_global_generic(Global_symbol* symbol, unsigned int type,
                                                                               Output_data* place_data, Relobj* object,
                                                                               unsigned int place_section,
                                                                               uint64_t offset, uint64_t addend) {
  internal_assert(is_rela || addend == 0);
  convert_types(offset, addend);
  append_reloc(place_data, make(symbol, type, object, place_section, static_cast<Address>(offset),
                                static_cast<Address>(addend), false, false, false));
}

// Refers to a local symbol, not to a section symbol, since that flag is passed as false. The
// addend is therefore written as given and not turned into a section offset.
template <int sh_type, bool dynamic, int size, bool big_endian>
void Output_data_reloc<sh_type, dynamic, size, big_endian>::add_local_generic(Relobj* object, unsigned int symbol_index,
                                                                              unsigned int type,
                                                                              Output_data* place_data, uint64_t offset,
                                                                              uint64_t addend) {
  internal_assert(is_rela || addend == 0);
  convert_types(offset, addend);
  append_reloc(place_data, make_local(object, symbol_index, type, place_data, static_cast<Address>(offset),
                                      static_cast<Address>(addend), false, false, false, false));
}

// The object supplies both the symbol and the input section of the place; offset counts from the
// start of that input section.
template <int sh_type, bool dynamic, int size, bool big_endian>
void Output_data_reloc<sh_type, dynamic, size, big_endian>::add_local_generic(Relobj* object, unsigned int symbol_index,
                                                                              unsigned int type,
                                                                              Output_data* place_data,
                                                                              unsigned int place_section,
                                                                              uint64_t offset, uint64_t addend) {
  internal_assert(is_rela || addend == 0);
  convert_types(offset, addend);
  append_reloc(place_data, make_local_in(object, symbol_index, type, place_section, static_cast<Address>(offset),
                                         static_cast<Address>(addend), false, false, false, false));
}

// The record is not relative, so it names the section's symbol and the addend stays as given.
template <int sh_type, bool dynamic, int size, bool big_endian>
void Output_data_reloc<sh_type, dynamic, size, big_endian>::add_output_section_generic(
    Output_section* output_section, unsigned int type, Output_data* place_data, uint64_t offset, uint64_t addend) {
  internal_assert(is_rela || addend == 0);
  convert_types(offset, addend);
  append_reloc(place_data, make_os(output_section, type, place_data, static_cast<Address>(offset),
                                   static_cast<Address>(addend), false));
}

template <int sh_type, bool dynamic, int size, bool big_endian>
void Output_data_reloc<sh_type, dynamic, size, big_endian>::add_output_section_generic(
    Output_section* output_section, unsigned int type, Output_data* place_data, Relobj* object,
    unsigned int place_section, uint64_t offset, uint64_t addend) {
  internal_assert(is_rela || addend == 0);
  convert_types(offset, addend);
  // The two record types have different constructors, as only the RELA one takes an addend. The
  // choice has to be made at compile time, because the branch not taken would not compile for the
  // other type.
  if constexpr (is_rela)
    append_reloc(place_data, Record(output_section, type, object, place_section, static_cast<Address>(offset),
                                    static_cast<Address>(addend), false));
  else
    append_reloc(place_data, Record(output_section, type, object, place_section, static_cast<Address>(offset), false));
}

// Links the relocation section to the symbol table its indexes count in. The choice follows the
// same dynamic parameter as get_symbol_index; if they differed, the entries would name unrelated
// symbols.
template <int sh_type, bool dynamic, int size, bool big_endian>
void Output_data_reloc<sh_type, dynamic, size, big_endian>::do_adjust_output_section(Output_section* section) {
  section->note_entry_size(entry_size);
  if (!dynamic) {
    section->set_should_link_to_symtab();
    return;
  }
  // A static link has no .dynsym to point at; its IRELATIVE relocations
  // name no symbol.
  if (link_params->doing_static_link()) return;
  section->set_should_link_to_dynsym();
}

template <int sh_type, bool dynamic, int size, bool big_endian>
void Output_data_reloc<sh_type, dynamic, size, big_endian>::do_print_to_mapfile(Map_file_writer* map_file) const {
  map_file->print_output_data_line(this, dynamic ? _("** dynamic relocs") : _("** relocs"));
}

namespace {

// What orders a sorted dynamic section, resolved once per record: the
// record's place and symbol index cost several calls each, too many to make
// at every comparison. The record's own index breaks ties, so the order
// is the same however the keys are sorted.
struct Reloc_order_key {
  // 64 bits wide so that adding 1 to a 32-bit index cannot wrap to 0. Symbol index 0 becomes group
  // 1 and still follows the relative records.
  uint64_t group;  // 0 for relative records, else 1 above the symbol index
  // Signed, as in compare_reloc_order, and reused as r_offset when the entry is written.
  int64_t address;
  // Compared as unsigned, so an addend of -1 follows an addend of 1. It is 0 in every key of a REL
  // section.
  uint64_t addend;
  uint32_t type;
  // The position in records_, through which the writer finds the record again.
  uint32_t index;
};

// No two keys are equal, since each index occurs once. That makes up for std::sort not being
// stable. In the sorted test, three records share symbol 0 and address 0x2010: type 256 comes
// first, then type 257 with addend 1, then type 257 with addend -1.
bool reloc_key_precedes(const Reloc_order_key& a, const Reloc_order_key& b) {
  if (a.group != b.group) return a.group < b.group;
  if (a.address != b.address) return a.address < b.address;
  if (a.type != b.type) return a.type < b.type;
  if (a.addend != b.addend) return a.addend < b.addend;
  return a.index < b.index;
}

// Below this many records one thread sorts and writes them: helpers that
// each take a few thousand records gain nothing over starting them.
constexpr size_t records_per_thread = 16384;

}  // namespace

// Writes into a buffer of the caller, which must hold exactly the records' bytes. It uses the
// section up: the records are gone afterwards, so their contents must be read before.
template <int sh_type, bool dynamic, int size, bool big_endian>
void Output_data_reloc<sh_type, dynamic, size, big_endian>::write_records(unsigned char* view, uint64_t view_size) {
  do_write_generic(view, view_size);
}

template <int sh_type, bool dynamic, int size, bool big_endian>
void Output_data_reloc<sh_type, dynamic, size, big_endian>::do_write_generic(unsigned char* view, uint64_t view_size) {
  const size_t count = records_.size();
  // The buffer must match the records exactly. Fewer bytes would mean writing past its end and
  // more would leave entries unwritten. It also stops a second write of a nonempty section,
  // because the list is empty by then.
  if (count * entry_size != view_size) internal_unreachable();
  auto write = [&](const Record& record, unsigned char* p, Address address) {
    if constexpr (is_rela)
      record.write_rela_entry(p, address);
    else
      record.write_rel_entry(p, address);
  };
  // Helpers start from 32768 records, and each has at least 16384 to handle: 50000 records allow
  // at most 3 threads, fewer if the stage grants fewer.
  unsigned threads = 1;
  if (count >= 2 * records_per_thread)
    threads = static_cast<unsigned>(std::min<size_t>(helper_threads(Helper_stage::final), count / records_per_thread));
  // Pieces of the records for the writes; the sort takes one run per
  // thread, so that its helpers start only once.
  const size_t pieces = threads == 1 ? 1 : size_t{threads} * 4;
  Worker_team team(threads);
  // Neighbouring pieces share a boundary, so no record is missed or written twice even when the
  // division leaves a remainder. With 50000 records in 12 pieces, the first starts at 0, the
  // second at 4166 and the third at 8333.
  auto piece_begin = [&](size_t c) { return count * c / pieces; };
  // Without sorting, record i becomes entry i. The pieces write to separate parts of the view, so
  // the workers need no lock.
  if (!sort_records()) {
    team.for_each_index(pieces, [&](size_t c) {
      for (size_t i = piece_begin(c); i < piece_begin(c + 1); ++i)
        write(records_[i], view + i * entry_size, records_[i].get_address());
    });
    records_.clear();
    return;
  }
  // Sorting is meant for the dynamic loader's benefit, so a sorted section that is not dynamic is
  // an internal error, even with no records in it.
  if (!dynamic) internal_unreachable();
  // Positions are kept in 32 bits in the keys, so a larger count would make two keys point to one
  // record.
  if (count > 0xffffffff) internal_unreachable();
  std::vector<Reloc_order_key> keys(count);
  // One run for each thread, merged afterwards with doubling width. With 3 runs, width 1 joins
  // runs 0 and 1 and leaves run 2 alone; width 2 then joins that pair with run 2, where std::min
  // holds the end at 3. A single run needs no merge.
  const size_t runs = threads;
  auto run_begin = [&](size_t r) { return count * r / runs; };
  // Each worker fills and sorts its own slice of the keys. The symbol and address lookups thus run
  // at the same time for different records, and whatever they call must allow that.
  team.for_each_index(runs, [&](size_t r) {
    for (size_t i = run_begin(r); i < run_begin(r + 1); ++i) {
      const Record& record = records_[i];
      Reloc_order_key& key = keys[i];
      // A relative record is not asked for its symbol index, which its place in the order does not
      // depend on.
      key.group = record.is_relative() ? 0 : uint64_t{record.get_symbol_index()} + 1;
      key.address = static_cast<int64_t>(static_cast<uint64_t>(record.get_address()));
      if constexpr (is_rela)
        key.addend = static_cast<uint64_t>(record.addend());
      else
        key.addend = 0;
      key.type = record.type();
      key.index = static_cast<uint32_t>(i);
    }
    std::sort(keys.begin() + static_cast<ptrdiff_t>(run_begin(r)),
              keys.begin() + static_cast<ptrdiff_t>(run_begin(r + 1)), reloc_key_precedes);
  });
  // The sorted runs merged pairwise.
  for (size_t width = 1; width < runs; width *= 2)
    for (size_t first = 0; first + width < runs; first += 2 * width)
      std::inplace_merge(keys.begin() + static_cast<ptrdiff_t>(run_begin(first)),
                         keys.begin() + static_cast<ptrdiff_t>(run_begin(first + width)),
                         keys.begin() + static_cast<ptrdiff_t>(run_begin(std::min(first + 2 * width, runs))),
                         reloc_key_precedes);
  // Entry k comes from the record that key k points to. The casts undo the widening done for the
  // key and give back the address first resolved, which spares a second lookup of the place.
  team.for_each_index(pieces, [&](size_t c) {
    for (size_t k = piece_begin(c); k < piece_begin(c + 1); ++k)
      write(records_[keys[k].index], view + k * entry_size,
            static_cast<Address>(static_cast<uint64_t>(keys[k].address)));
  });
  records_.clear();
}

// Writes the section into its part of the output file. The size set by the appends must still
// equal the record count here, or do_write_generic stops.
template <int sh_type, bool dynamic, int size, bool big_endian>
void Output_data_reloc<sh_type, dynamic, size, big_endian>::do_write(Output_image_file* output) {
  int64_t off = offset();
  uint64_t length = data_size();
  do_write_generic(output->get_output_view(off, static_cast<int64_t>(length)), length);
}

// The member templates are defined in this source file, so other sources can link only against the
// combinations instantiated here. Each use covers both record types and both section types for one
// set of parameters.
#define QUARRY_INSTANTIATE_RELOC(dynamic, size, big_endian)                  \
  template class Output_reloc<elf::SHT_REL, dynamic, size, big_endian>;      \
  template class Output_reloc<elf::SHT_RELA, dynamic, size, big_endian>;     \
  template class Output_data_reloc<elf::SHT_REL, dynamic, size, big_endian>; \
  template class Output_data_reloc<elf::SHT_RELA, dynamic, size, big_endian>;

// Dynamic or not, two sizes and two byte orders make 8 uses and 32 classes. A new combination
// needs its own line, or its users fail to link.
QUARRY_INSTANTIATE_RELOC(true, 32, false)
QUARRY_INSTANTIATE_RELOC(true, 32, true)
QUARRY_INSTANTIATE_RELOC(true, 64, false)
QUARRY_INSTANTIATE_RELOC(true, 64, true)
QUARRY_INSTANTIATE_RELOC(false, 32, false)
QUARRY_INSTANTIATE_RELOC(false, 32, true)
QUARRY_INSTANTIATE_RELOC(false, 64, false)
QUARRY_INSTANTIATE_RELOC(false, 64, true)

#undef QUARRY_INSTANTIATE_RELOC

}  // namespace quarry
