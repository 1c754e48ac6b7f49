// Output relocations: one record per relocation the linker writes into a
// relocation section of the output (Output_reloc), and the sections that
// collect them (Output_data_reloc). Records are made while relocations are
// scanned, long before addresses, symbol-table indexes and merged offsets are
// known, so a record names its symbol and its place symbolically and resolves
// both only when its section is written.
#ifndef LINKER_RELOCS_OUTPUT_RELOC_H
#define LINKER_RELOCS_OUTPUT_RELOC_H

#include <cstdint>
#include <vector>

#include "linker/base/elf.h"
#include "linker/output/layout.h"

namespace quarry {

// Builds relocation records and holds them until their section is written as ELF entries. A typed
// append_ method chooses the kind of record, builds it in the REL or RELA form of its section and
// hands it to append_reloc together with the data that holds the place. The RELA record wraps a
// REL record and adds only the addend, so both forms share one way of naming symbols, resolving
// places and ordering. Callers that do not know the ELF width or section type go through the
// virtual adds of the generic base, which take 64-bit values.
class Global_symbol;
class Relobj;

// Whether ADDEND, against the section symbol of input section SHNDX of
// OBJECT, names a byte past the end of a merged section; reported against
// the object when it does. Made while relocations are scanned, a dynamic
// relocation with such an addend would name no place of the output.
bool merged_addend_is_outside(Relobj* object, unsigned int shndx, uint64_t addend);
template <int size>
class Sized_global_symbol;

// One record of an output relocation section, in the form its section type
// picks: the REL record, and the RELA record that adds an addend to it.
template <int sh_type, bool dynamic, int size, bool big_endian>
class Output_reloc;

// Symbol and place are each an untyped pointer with a 32-bit tag beside it: local_index_ tells how
// to read referent_, and place_shndx_ tells how to read place_. Pointer and tag must be set
// together, because a wrong tag makes the accessors cast the pointer to the wrong type.
template <bool dynamic, int size, bool big_endian>
class Output_reloc<elf::SHT_REL, dynamic, size, big_endian> {
 public:
  using Address = typename elf::Elf_types<size>::Addr;

  // An ordinary index rather than one of the codes below: it is less than CODE_INVALID, and in ELF
  // symbol index 0 stands for no symbol.
  static constexpr uint32_t NO_SYMBOL = 0;
  // The four codes fill the top of the 32-bit range, so a single comparison with CODE_INVALID, the
  // lowest of them, separates real indexes from codes. Index 7 passes that test, while 0xfffffffd
  // does not. A new code has to go below the present lowest one, and the comparison has to move
  // with it.
  static constexpr uint32_t CODE_GLOBAL = 0xffffffff;
  static constexpr uint32_t CODE_OUTPUT_SECTION = 0xfffffffe;
  static constexpr uint32_t CODE_TARGET = 0xfffffffd;
  // Serves two fields: in local_index_ it marks a record that was never filled in, and in
  // place_shndx_ it says that the place is not given by an input section.
  static constexpr uint32_t CODE_INVALID = 0xfffffffc;

  // Leaves a record that names nothing: refers_to_local_section and is_target_code are both false,
  // and place_object returns null because place_shndx_ keeps its default.
  Output_reloc() : local_index_(CODE_INVALID) {}
  // 1, 2: against a global symbol (null: symbol index 0).
  Output_reloc(Global_symbol* gsym, unsigned int type, Output_data* od, Address address, bool is_relative,
               bool is_symbolless, bool use_plt_offset);
  // RELOBJ and SHNDX describe the place here, not the symbol, and ADDRESS counts from the start of
  // that input section. The output address can therefore stay open until the section has been
  // placed.
  Output_reloc(Global_symbol* gsym, unsigned int type, Relobj* relobj, unsigned int shndx, Address address,
               bool is_relative, bool is_symbolless, bool use_plt_offset);
  // 3, 4: against a local symbol of RELOBJ, or the section symbol of its
  // input section LOCAL_INDEX.
  Output_reloc(Relobj* relobj, unsigned int local_index, unsigned int type, Output_data* od, Address address,
               bool is_relative, bool is_symbolless, bool is_section_symbol, bool use_plt_offset);
  // One RELOBJ serves both roles: LOCAL_INDEX picks the symbol or section referred to, and SHNDX
  // picks the section that holds the place. These two and TYPE are all unsigned int, so swapped
  // arguments still compile.
  Output_reloc(Relobj* relobj, unsigned int local_index, unsigned int type, unsigned int shndx, Address address,
               bool is_relative, bool is_symbolless, bool is_section_symbol, bool use_plt_offset);
  // 5, 6: against an output section's section symbol.
  Output_reloc(Output_section* os, unsigned int type, Output_data* od, Address address, bool is_relative);
  // OS is what the relocation refers to, while RELOBJ and SHNDX say where it applies; the two need
  // not belong together.
  Output_reloc(Output_section* os, unsigned int type, Relobj* relobj, unsigned int shndx, Address address,
               bool is_relative);
  // 7, 8: without symbol.
  Output_reloc(unsigned int type, Output_data* od, Address address, bool is_relative);
  // With no referent to pass, the object and section given here can only describe the place.
  Output_reloc(unsigned int type, Relobj* relobj, unsigned int shndx, Address address, bool is_relative);
  // 9, 10: target-specific; the target's hooks give symbol index and addend.
  Output_reloc(unsigned int type, void* arg, Output_data* od, Address address);
  // ARG is opaque to this class and comes back through target_arg as a void pointer, so the target
  // that passed it must cast it back to the same type.
  Output_reloc(unsigned int type, void* arg, Relobj* relobj, unsigned int shndx, Address address);

  unsigned int type() const { return type_; }
  bool is_relative() const { return is_relative_; }
  bool is_symbolless() const { return is_symbolless_; }
  bool is_section_symbol() const { return is_section_symbol_; }
  bool use_plt_offset() const { return use_plt_offset_; }
  uint32_t local_index() const { return local_index_; }
  // Both tests are needed. The flag tells a section index from a symbol index, since both are
  // stored in local_index_, and the range check keeps the special codes from being taken for a
  // section number.
  bool refers_to_local_section() const { return local_index_ < CODE_INVALID && is_section_symbol_; }
  bool is_target_code() const { return local_index_ == CODE_TARGET; }
  void* target_arg() const;
  // The cast is valid only because place_shndx_ is checked first: when it is CODE_INVALID, place_
  // may point to an Output_data instead, and the answer is null. Callers must expect null for
  // places given that way.
  Relobj* place_object() const { return place_shndx_ != CODE_INVALID ? static_cast<Relobj*>(place_) : nullptr; }

  unsigned int get_symbol_index() const;
  Address symbol_value(Address addend) const;
  // Takes the addend as an argument because in a merged section the addend helps decide which
  // piece is meant, and pieces move independently of each other. Adding it after the section has
  // been mapped could give a different byte.
  Address local_section_offset(Address addend) const;
  Address get_address() const;
  // Unlike the resolving methods around it, this one is not const. It belongs before the dynamic
  // symbol table is numbered, since an index asked for later would come too late for
  // get_symbol_index.
  void set_needs_dynsym_index();
  // P must have room for one whole REL entry. No addend is written, because the REL format has no
  // field for one.
  void write_rel_entry(unsigned char* p) const;
  // With the place already resolved.
  void write_rel_entry(unsigned char* p, Address address) const;
  // Three-way result: negative when this record goes first, zero when the two tie, positive when
  // it goes last. The RELA form relies on the zero to know when the addend has to decide.
  int compare_reloc_order(const Output_reloc& other) const;
  // Strictly less, so a record never precedes itself or an equal one, which is what std::sort
  // demands of its comparison.
  bool precedes(const Output_reloc& other) const { return compare_reloc_order(other) < 0; }

 private:
  void set_type_and_flags(unsigned int type, bool is_relative, bool is_symbolless, bool is_section_symbol,
                          bool use_plt_offset);
  // Both pointers are plain and not owned: a record has no destructor of its own and copies share
  // them. What they point to has to stay alive until the section is written.
  void* referent_ = nullptr;
  void* place_ = nullptr;
  Address place_offset_ = 0;
  // The one field without a default value, so each constructor has to set it; a constructor that
  // forgot would leave a random tag on referent_.
  uint32_t local_index_;
  // Type and flags share one 32-bit word, 28 bits and four single bits, which keeps records small
  // when a link makes very many. A type must be below 2 to the power 28, or 268435456; higher bits
  // would be cut off silently.
  uint32_t type_ : 28 = 0;
  uint32_t is_relative_ : 1 = 0;
  uint32_t is_symbolless_ : 1 = 0;
  uint32_t is_section_symbol_ : 1 = 0;
  uint32_t use_plt_offset_ : 1 = 0;
  uint32_t place_shndx_ = CODE_INVALID;
};

template <bool dynamic, int size, bool big_endian>
using Output_rel_record = Output_reloc<elf::SHT_REL, dynamic, size, big_endian>;

// Holds the REL record as a member instead of deriving from it, so a RELA record cannot be passed
// where a REL record is expected and lose its addend on the way.
template <bool dynamic, int size, bool big_endian>
class Output_reloc<elf::SHT_RELA, dynamic, size, big_endian> {
 public:
  using Rel = Output_rel_record<dynamic, size, big_endian>;
  using Address = typename Rel::Address;

  // Gives an invalid inner record and a zero addend.
  Output_reloc() = default;
  // ADDRESS comes before ADDEND here and in the constructors below. Both have type Address, so
  // exchanging them compiles and yields a record for the wrong place.
  Output_reloc(Global_symbol* gsym, unsigned int type, Output_data* od, Address address, Address addend,
               bool is_relative, bool is_symbolless, bool use_plt_offset)
      : rel_(gsym, type, od, address, is_relative, is_symbolless, use_plt_offset), addend_(addend) {}
  Output_reloc(Global_symbol* gsym, unsigned int type, Relobj* relobj, unsigned int shndx, Address address,
               Address addend, bool is_relative, bool is_symbolless, bool use_plt_offset)
      : rel_(gsym, type, relobj, shndx, address, is_relative, is_symbolless, use_plt_offset), addend_(addend) {}
  Output_reloc(Relobj* relobj, unsigned int local_index, unsigned int type, Output_data* od, Address address,
               Address addend, bool is_relative, bool is_symbolless, bool is_section_symbol, bool use_plt_offset)
      : rel_(relobj, local_index, type, od, address, is_relative, is_symbolless, is_section_symbol, use_plt_offset),
        addend_(addend) {}
  // The order of the leading numbers is local index, type, then place section, and the addend is
  // kept out of the inner record.
  Output_reloc(Relobj* relobj, unsigned int local_index, unsigned int type, unsigned int shndx, Address address,
               Address addend, bool is_relative, bool is_symbolless, bool is_section_symbol, bool use_plt_offset)
      : rel_(relobj, local_index, type, shndx, address, is_relative, is_symbolless, is_section_symbol, use_plt_offset),
        addend_(addend) {}
  Output_reloc(Output_section* os, unsigned int type, Output_data* od, Address address, Address addend,
               bool is_relative)
      : rel_(os, type, od, address, is_relative), addend_(addend) {}
  Output_reloc(Output_section* os, unsigned int type, Relobj* relobj, unsigned int shndx, Address address,
               Address addend, bool is_relative)
      : rel_(os, type, relobj, shndx, address, is_relative), addend_(addend) {}
  Output_reloc(unsigned int type, Output_data* od, Address address, Address addend, bool is_relative)
      : rel_(type, od, address, is_relative), addend_(addend) {}
  Output_reloc(unsigned int type, Relobj* relobj, unsigned int shndx, Address address, Address addend, bool is_relative)
      : rel_(type, relobj, shndx, address, is_relative), addend_(addend) {}
  Output_reloc(unsigned int type, void* arg, Output_data* od, Address address, Address addend)
      : rel_(type, arg, od, address), addend_(addend) {}
  Output_reloc(unsigned int type, void* arg, Relobj* relobj, unsigned int shndx, Address address, Address addend)
      : rel_(type, arg, relobj, shndx, address), addend_(addend) {}

  const Rel& rel() const { return rel_; }
  // The addend as it was given when the record was made, which can differ from what entry_addend
  // returns for the output.
  Address addend() const { return addend_; }
  unsigned int type() const { return rel_.type(); }
  bool is_relative() const { return rel_.is_relative(); }
  bool is_symbolless() const { return rel_.is_symbolless(); }
  Relobj* place_object() const { return rel_.place_object(); }
  unsigned int get_symbol_index() const { return rel_.get_symbol_index(); }
  Address get_address() const { return rel_.get_address(); }
  // The r_addend written: the target's, the resolved value of a symbol-less
  // record, the output-section offset of a local section symbol, or the
  // stored addend.
  Address entry_addend() const;
  // P must have room for one whole RELA entry, which is larger than a REL entry by the addend
  // field.
  void write_rela_entry(unsigned char* p) const;
  // Takes the place from the caller, which saves resolving it again when the address is already at
  // hand.
  void write_rela_entry(unsigned char* p, Address address) const;
  // Leaves the addend out, so zero means the same symbol and place ordering but not necessarily
  // equal records. Use precedes when the order of two such records has to be fixed.
  int compare_reloc_order(const Output_reloc& other) const { return rel_.compare_reloc_order(other.rel_); }
  // The comparison of the inner records runs once and its result is used twice. If it gives 0 and
  // the addends are 4 and 8, the record with 4 goes first; if it gives 1, the addends are not
  // looked at.
  bool precedes(const Output_reloc& other) const {
    int order = rel_.compare_reloc_order(other.rel_);
    return order < 0 || (order == 0 && addend_ < other.addend_);
  }

 private:
  Rel rel_;
  Address addend_ = 0;
};

template <bool dynamic, int size, bool big_endian>
using Output_rela_record = Output_reloc<elf::SHT_RELA, dynamic, size, big_endian>;

// What every relocation section offers whatever its instance: the counts and
// the generic adds of the GOT and the copy relocations.
class Output_data_reloc_generic : public Output_section_data_build {
 public:
  // SIZE is the ELF width in bits, not a number of bytes in the section, and serves only to choose
  // the alignment.
  Output_data_reloc_generic(int size, bool sort_records)
      : Output_section_data_build(Output_data::default_alignment_for_size(size)), sort_records_(sort_records) {}
  uint64_t relative_count() const { return relative_count_; }
  bool sort_records() const { return sort_records_; }

  // Offset and addend are 64 bits wide whatever the output's width, so that one signature fits all
  // instances.
  virtual void add_global_generic(Global_symbol* symbol, unsigned int type, Output_data* place_data, uint64_t offset,
                                  uint64_t addend) = 0;
  // PLACE_DATA is passed even though OBJECT and PLACE_SECTION already fix the place: the record is
  // built from those two, and append_reloc still wants the output data that holds it.
  virtual void add_global_generic(Global_symbol* symbol, unsigned int type, Output_data* place_data, Relobj* object,
                                  unsigned int place_section, uint64_t offset, uint64_t addend) = 0;
  virtual void add_local_generic(Relobj* object, unsigned int symbol_index, unsigned int type, Output_data* place_data,
                                 uint64_t offset, uint64_t addend) = 0;
  // OBJECT supplies both the local symbol and the section that holds the place, so this form
  // cannot describe a place in a different object.
  virtual void add_local_generic(Relobj* object, unsigned int symbol_index, unsigned int type, Output_data* place_data,
                                 unsigned int place_section, uint64_t offset, uint64_t addend) = 0;
  virtual void add_output_section_generic(Output_section* output_section, unsigned int type, Output_data* place_data,
                                          uint64_t offset, uint64_t addend) = 0;
  virtual void add_output_section_generic(Output_section* output_section, unsigned int type, Output_data* place_data,
                                          Relobj* object, unsigned int place_section, uint64_t offset,
                                          uint64_t addend) = 0;

 protected:
  // Protected, so only a derived class that stores records can raise the count. Nothing lowers it,
  // so it must be called once for each relative record and not again when a record is copied.
  void count_relative() { ++relative_count_; }

 private:
  uint64_t relative_count_ = 0;
  // Set by the constructor and has no setter, so whether a section is sorted is settled before its
  // first record arrives.
  bool sort_records_;
};

// One relocation section of the output: the records, the size kept equal
// to records times entry size, and the writer.
template <int sh_type, bool dynamic, int size, bool big_endian>
class Output_data_reloc : public Output_data_reloc_generic {
 public:
  using Address = typename elf::Elf_types<size>::Addr;
  using Record = Output_reloc<sh_type, dynamic, size, big_endian>;
  // By the ELF format an entry takes 8 bytes for REL and 12 for RELA in 32-bit files, and 16 and
  // 24 in 64-bit files. Three records in a 64-bit RELA section thus make 72 bytes.
  static constexpr int entry_size =
      sh_type == elf::SHT_REL ? elf::Elf_sizes<size>::rel_size : elf::Elf_sizes<size>::rela_size;
  // A compile-time constant, as the if constexpr branches below require.
  static constexpr bool is_rela = sh_type == elf::SHT_RELA;

  explicit Output_data_reloc(bool sort_records) : Output_data_reloc_generic(size, sort_records) {}

  // The reference shows the live vector. Iterators and pointers to records taken from it may
  // dangle after the next append, which can move the storage.
  const std::vector<Record>& records() const { return records_; }
  // PLACE_DATA is the output data that holds the relocated place; a dynamic
  // section marks it so that the layout can tell text relocations.
  void append_reloc(Output_data* place_data, const Record& record);

  void do_write(Output_image_file* output) override;
  void do_print_to_mapfile(Map_file_writer* map_file) const override;
  void do_adjust_output_section(Output_section* section) override;

  // The writer's body, on a caller's view of the section's size.
  void write_records(unsigned char* view, uint64_t view_size);

  void add_global_generic(Global_symbol* symbol, unsigned int type, Output_data* place_data, uint64_t offset,
                          uint64_t addend) override;
  void add_global_generic(Global_symbol* symbol, unsigned int type, Output_data* place_data, Relobj* object,
                          unsigned int place_section, uint64_t offset, uint64_t addend) override;
  void add_local_generic(Relobj* object, unsigned int symbol_index, unsigned int type, Output_data* place_data,
                         uint64_t offset, uint64_t addend) override;
  void add_local_generic(Relobj* object, unsigned int symbol_index, unsigned int type, Output_data* place_data,
                         unsigned int place_section, uint64_t offset, uint64_t addend) override;
  void add_output_section_generic(Output_section* output_section, unsigned int type, Output_data* place_data,
                                  uint64_t offset, uint64_t addend) override;
  void add_output_section_generic(Output_section* output_section, unsigned int type, Output_data* place_data,
                                  Relobj* object, unsigned int place_section, uint64_t offset,
                                  uint64_t addend) override;

  // The typed adds. ADDEND is ignored (and must be 0) in a REL section; the
  // targets pass what their relocation format carries.
  void append_global_reloc(Global_symbol* symbol, unsigned int type, Output_data* place_data, Address offset,
                           Address addend = 0) {
    // The three flags are relative, symbolless and plt, in that order. All false gives an ordinary
    // relocation that names its symbol in the entry.
    append_reloc(place_data, make(symbol, type, place_data, offset, addend, false, false, false));
  }
  void append_global_reloc(Global_symbol* symbol, unsigned int type, Output_data* place_data, Relobj* object,
                           unsigned int place_section, Address offset, Address addend = 0) {
    append_reloc(place_data, make(symbol, type, object, place_section, offset, addend, false, false, false));
  }
  // Relative also means symbol-less: the entry names no symbol, yet the record keeps SYMBOL
  // because its final value is needed when the entry is written.
  void append_relative_global_reloc(Global_symbol* symbol, unsigned int type, Output_data* place_data, Address offset,
                                    Address addend = 0, bool use_plt_offset = false) {
    append_reloc(place_data, make(symbol, type, place_data, offset, addend, true, true, use_plt_offset));
  }
  void append_relative_global_reloc(Global_symbol* symbol, unsigned int type, Output_data* place_data, Relobj* object,
                                    unsigned int place_section, Address offset, Address addend = 0,
                                    bool use_plt_offset = false) {
    append_reloc(place_data, make(symbol, type, object, place_section, offset, addend, true, true, use_plt_offset));
  }
  void append_symbolless_global_reloc(Global_symbol* symbol, unsigned int type, Output_data* place_data, Address offset,
                                      Address addend = 0) {
    // Symbol-less without being relative: the symbol is resolved by the linker, but the record is
    // not marked with the relative flag, so is_relative stays false for it.
    append_reloc(place_data, make(symbol, type, place_data, offset, addend, false, true, false));
  }
  void append_symbolless_global_reloc(Global_symbol* symbol, unsigned int type, Output_data* place_data, Relobj* object,
                                      unsigned int place_section, Address offset, Address addend = 0) {
    append_reloc(place_data, make(symbol, type, object, place_section, offset, addend, false, true, false));
  }
  // SYMBOL_INDEX is the number of a symbol in OBJECT's own symbol table. To refer to a section by
  // its number, use append_local_section_reloc, which sets the flag that changes how the index is
  // read.
  void append_local_reloc(Relobj* object, unsigned int symbol_index, unsigned int type, Output_data* place_data,
                          Address offset, Address addend = 0) {
    append_reloc(place_data,
                 make_local(object, symbol_index, type, place_data, offset, addend, false, false, false, false));
  }
  void append_local_reloc(Relobj* object, unsigned int symbol_index, unsigned int type, Output_data* place_data,
                          unsigned int place_section, Address offset, Address addend = 0) {
    append_reloc(place_data,
                 make_local_in(object, symbol_index, type, place_section, offset, addend, false, false, false, false));
  }
  void append_relative_local_reloc(Relobj* object, unsigned int symbol_index, unsigned int type,
                                   Output_data* place_data, Address offset, Address addend = 0,
                                   bool use_plt_offset = false) {
    append_reloc(place_data,
                 make_local(object, symbol_index, type, place_data, offset, addend, true, true, false, use_plt_offset));
  }
  void append_relative_local_reloc(Relobj* object, unsigned int symbol_index, unsigned int type,
                                   Output_data* place_data, unsigned int place_section, Address offset,
                                   Address addend = 0, bool use_plt_offset = false) {
    // In these calls the first two flags are relative and symbolless, the third says that the
    // index is a section, and the last asks for the PLT offset.
    append_reloc(place_data, make_local_in(object, symbol_index, type, place_section, offset, addend, true, true, false,
                                           use_plt_offset));
  }
  void append_symbolless_local_reloc(Relobj* object, unsigned int symbol_index, unsigned int type,
                                     Output_data* place_data, Address offset, Address addend = 0) {
    append_reloc(place_data,
                 make_local(object, symbol_index, type, place_data, offset, addend, false, true, false, false));
  }
  // The place as an offset in input section PLACE_SECTION of OBJECT.
  void append_symbolless_local_reloc_in(Relobj* object, unsigned int symbol_index, unsigned int type,
                                        Output_data* place_data, unsigned int place_section, Address offset,
                                        Address addend = 0) {
    append_reloc(place_data,
                 make_local_in(object, symbol_index, type, place_section, offset, addend, false, true, false, false));
  }
  void append_local_section_reloc(Relobj* object, unsigned int symbol_section, unsigned int type,
                                  Output_data* place_data, Address offset, Address addend = 0) {
    // Checked before the record is built, so a refused addend leaves the section as it was. The
    // caller gets no return value to tell it that nothing was added.
    if (merged_addend_is_outside(object, symbol_section, addend)) return;
    append_reloc(place_data,
                 make_local(object, symbol_section, type, place_data, offset, addend, false, false, true, false));
  }
  // SYMBOL_SECTION and PLACE_SECTION are both section indexes of OBJECT: the first is what the
  // relocation refers to, the second is where it applies. Only the first is checked against
  // ADDEND.
  void append_local_section_reloc(Relobj* object, unsigned int symbol_section, unsigned int type,
                                  Output_data* place_data, unsigned int place_section, Address offset,
                                  Address addend = 0) {
    if (merged_addend_is_outside(object, symbol_section, addend)) return;
    append_reloc(place_data,
                 make_local_in(object, symbol_section, type, place_section, offset, addend, false, false, true, false));
  }
  void append_output_section_reloc(Output_section* os, unsigned int type, Output_data* place_data, Address offset,
                                   Address addend = 0) {
    append_reloc(place_data, make_os(os, type, place_data, offset, addend, false));
  }
  void append_relative_output_section_reloc(Output_section* os, unsigned int type, Output_data* place_data,
                                            Address offset, Address addend = 0) {
    // Shares its helper with the plain form above and differs only in the relative flag; output
    // section records take no symbol-less or PLT flag.
    append_reloc(place_data, make_os(os, type, place_data, offset, addend, true));
  }
  // With no symbol to add, a RELA entry gets its value from ADDEND alone.
  void append_absolute_reloc(unsigned int type, Output_data* place_data, Address offset, Address addend = 0) {
    append_reloc(place_data, make_nosym(type, place_data, offset, addend, false));
  }
  // No symbol is recorded, so ADDEND must already hold the whole value. When that value depends on
  // a symbol whose address is still open, append_relative_global_reloc or
  // append_relative_local_reloc defers it instead.
  void append_relative_reloc(unsigned int type, Output_data* place_data, Address offset, Address addend = 0) {
    append_reloc(place_data, make_nosym(type, place_data, offset, addend, true));
  }
  void append_relative_reloc(unsigned int type, Output_data* place_data, Relobj* object, unsigned int place_section,
                             Address offset, Address addend = 0) {
    // The branch has to be if constexpr: the constructor with an addend does not exist in the REL
    // record, and a plain if would have to compile both calls in each instance.
    if constexpr (is_rela)
      append_reloc(place_data, Record(type, object, place_section, offset, addend, true));
    else
      append_reloc(place_data, Record(type, object, place_section, offset, true));
  }
  void append_target_specific_reloc(unsigned int type, void* arg, Output_data* place_data, Address offset,
                                    Address addend = 0) {
    // ARG is stored as given and must still be valid when the target's hooks are called at writing
    // time.
    if constexpr (is_rela)
      append_reloc(place_data, Record(type, arg, place_data, offset, addend));
    else
      append_reloc(place_data, Record(type, arg, place_data, offset));
  }

 private:
  void do_write_generic(unsigned char* view, uint64_t view_size);
  // OFFSET comes before ADDEND, both of the same type, and the three flags follow in the order
  // relative, symbolless, plt. A REL instance drops the addend here without a check.
  static Record make(Global_symbol* symbol, unsigned int type, Output_data* od, Address offset, Address addend,
                     bool relative, bool symbolless, bool plt) {
    if constexpr (is_rela)
      return Record(symbol, type, od, offset, addend, relative, symbolless, plt);
    else
      return Record(symbol, type, od, offset, relative, symbolless, plt);
  }
  static Record make(Global_symbol* symbol, unsigned int type, Relobj* object, unsigned int shndx, Address offset,
                     Address addend, bool relative, bool symbolless, bool plt) {
    if constexpr (is_rela)
      return Record(symbol, type, object, shndx, offset, addend, relative, symbolless, plt);
    else
      return Record(symbol, type, object, shndx, offset, relative, symbolless, plt);
  }
  // Takes one flag more than the global helper, SECTION, placed before PLT. INDEX is a section
  // number when it is true and a symbol number when it is false.
  static Record make_local(Relobj* object, unsigned int index, unsigned int type, Output_data* od, Address offset,
                           Address addend, bool relative, bool symbolless, bool section, bool plt) {
    if constexpr (is_rela)
      return Record(object, index, type, od, offset, addend, relative, symbolless, section, plt);
    else
      return Record(object, index, type, od, offset, relative, symbolless, section, plt);
  }
  // Named apart from make_local because the two differ only in one parameter, a section number
  // instead of a pointer; a literal 0 there would be ambiguous between overloads.
  static Record make_local_in(Relobj* object, unsigned int index, unsigned int type, unsigned int shndx, Address offset,
                              Address addend, bool relative, bool symbolless, bool section, bool plt) {
    if constexpr (is_rela)
      return Record(object, index, type, shndx, offset, addend, relative, symbolless, section, plt);
    else
      return Record(object, index, type, shndx, offset, relative, symbolless, section, plt);
  }
  static Record make_os(Output_section* os, unsigned int type, Output_data* od, Address offset, Address addend,
                        bool relative) {
    if constexpr (is_rela)
      return Record(os, type, od, offset, addend, relative);
    else
      return Record(os, type, od, offset, relative);
  }
  static Record make_nosym(unsigned int type, Output_data* od, Address offset, Address addend, bool relative) {
    if constexpr (is_rela)
      return Record(type, od, offset, addend, relative);
    else
      return Record(type, od, offset, relative);
  }
  // Generic adds narrow to the instance's widths: an offset or addend that
  // does not fit is an internal error here. Each add itself refuses an
  // addend that a REL entry cannot carry.
  static void convert_types(uint64_t offset, uint64_t addend);

  // Records are held by value in the order they were appended, and the section's size has to grow
  // with each of them, so additions go through append_reloc.
  std::vector<Record> records_;
};

}  // namespace quarry

#endif
