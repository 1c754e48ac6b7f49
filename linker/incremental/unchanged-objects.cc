// The objects that stand for unchanged inputs of an incremental update.
// They never read their files: what they give the link comes from the
// previous output's record of the input and its symbol table. A shared
// library gives its soname and its global symbols, and hands back the copy
// relocations the previous output made against it.
#include <set>
#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/incremental/incremental.h"
#include "linker/input/object.h"
#include "linker/output/output-data.h"
#include "linker/symbols/symtab.h"

namespace quarry {

namespace {

template <int size, bool big_endian>
class Sized_incr_dynobj : public Dynobj {
 public:
  Sized_incr_dynobj(const std::string& name, Incremental_binary* previous, unsigned int index,
                    const Input_reader* reader);

  bool is_incremental_object() const override { return true; }
  std::pair<int64_t, int64_t> input_modification_time() override {
    int64_t seconds = 0;
    int32_t nanoseconds = 0;
    reader_->do_input_mtime(&seconds, &nanoseconds);
    return {seconds, nanoseconds};
  }
  void do_read_symbols(Symbol_read_data*) override { unsupported("do_read_symbols"); }
  void do_layout(Global_symbol_table*, Output_layout*, Symbol_read_data*) override {}
  void do_add_symbols(Global_symbol_table* symtab, Symbol_read_data* data,
                      Output_layout* layout) override;
  Member_answer do_should_include_member(Global_symbol_table*, Output_layout*, Symbol_read_data*,
                                         std::string*) override {
    unsupported("do_should_include_member");
  }
  void do_for_all_global_symbols(Symbol_read_data*, Symbol_visitor_base*) override {}
  const unsigned char* do_section_contents(unsigned int, uint64_t*, bool) override {
    unsupported("do_section_contents");
  }
  uint64_t do_section_size(unsigned int) override { unsupported("do_section_size"); }
  std::string do_section_name(unsigned int) override { unsupported("do_section_name"); }
  uint64_t do_section_flags(unsigned int) override { unsupported("do_section_flags"); }
  uint64_t do_section_entsize(unsigned int) override { unsupported("do_section_entsize"); }
  uint64_t do_section_address(unsigned int) override { unsupported("do_section_address"); }
  uint32_t do_section_type(unsigned int) override { unsupported("do_section_type"); }
  uint32_t do_section_link(unsigned int) override { unsupported("do_section_link"); }
  uint32_t do_section_info(unsigned int) override { unsupported("do_section_info"); }
  uint64_t do_section_addralign(unsigned int) override { unsupported("do_section_addralign"); }
  Xindex_table* do_initialize_xindex() override { unsupported("do_initialize_xindex"); }
  void do_get_global_symbol_counts(const Global_symbol_table* symtab, size_t* defined,
                                   size_t* used) const override;
  const std::vector<Global_symbol*>* do_get_global_symbols() const override { return &symbols_; }

 private:
  [[noreturn]] static void unsupported(const char* operation) {
    report_internal_error(__FILE__, __LINE__, operation);
  }

  Incremental_binary* previous_;
  unsigned int index_;
  const Input_reader* reader_;
  std::vector<Global_symbol*> symbols_;
  size_t defined_count_ = 0;
};

template <int size, bool big_endian>
Sized_incr_dynobj<size, big_endian>::Sized_incr_dynobj(const std::string& name,
                                                       Incremental_binary* previous,
                                                       unsigned int index,
                                                       const Input_reader* reader)
    : Dynobj(name, nullptr, 0), previous_(previous), index_(index), reader_(reader) {
  const unsigned int flags = reader->do_input_flags();
  if ((flags & 0xff) != INCREMENTAL_INPUT_SHARED_LIBRARY)
    report_internal_error(__FILE__, __LINE__, "get_soname");
  set_recorded_flags((flags & incremental_format::system_directory_flag) != 0,
                     (flags & incremental_format::as_needed_flag) != 0);
  // The update's checks have seen the soname inside the string table.
  const char* soname = previous->do_incremental_string(previous->do_info_word(index, 0));
  set_soname(soname != nullptr ? soname : name);
  set_shnum(0);
}

template <int size, bool big_endian>
void Sized_incr_dynobj<size, big_endian>::do_add_symbols(Global_symbol_table* symtab,
                                                         Symbol_read_data*, Output_layout*) {
  const uint32_t count = previous_->do_info_word(index_, 4);
  symbols_.assign(count, nullptr);
  // Several names of one variable share its copy: it is handed on once.
  std::set<uint64_t> copied;
  constexpr uint32_t defined_here = incremental_format::defined_in_library;
  constexpr uint32_t copied_here = defined_here | incremental_format::copied_from_library;
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t word = previous_->do_info_word(index_, 8 + 4 * uint64_t{k});
    const uint64_t symndx = word & 0x3fffffffu;
    Incremental_binary::Old_symbol old;
    const int64_t slot = previous_->do_global_slot(symndx);
    if (slot < 0 || !previous_->do_old_symbol(symndx, &old))
      report_internal_error(__FILE__, __LINE__, "get_output_symbol_index");
    const bool defined = (word & defined_here) != 0;
    unsigned int binding = old.info >> 4;
    if (binding == elf::STB_LOCAL) binding = elf::STB_GLOBAL;
    unsigned char bytes[elf::Elf_sizes<size>::sym_size] = {};
    elf::Sym_write<size, big_endian> sym(bytes);
    sym.put_st_info(static_cast<unsigned char>((binding << 4) | (old.info & 0xf)));
    sym.put_st_other(old.other);
    // Any defined index will do: the library has no sections to look at.
    sym.put_st_shndx(static_cast<uint16_t>(defined ? 1 : elf::SHN_UNDEF));
    sym.put_st_value(static_cast<typename elf::Elf_types<size>::Addr>(defined ? old.value : 0));
    sym.put_st_size(static_cast<typename elf::Elf_types<size>::Xword>(old.size));
    Global_symbol* symbol = symtab->add_incremental_object_symbol<size, big_endian>(
        this, old.name, nullptr, elf::Sym<size, big_endian>(bytes));
    if (defined) ++defined_count_;
    symbols_[k] = symbol;
    if (symbol == nullptr) continue;
    previous_->bind_global_symbol(static_cast<unsigned int>(slot), symbol);
    if ((word & copied_here) != copied_here || !copied.insert(old.value).second) continue;
    // A copy in a section the update does not keep has no place to stay;
    // the changed inputs' scan makes a new one where it is still needed.
    Output_section* section = previous_->old_output_section(old.shndx);
    if (section == nullptr || !section->address_is_set()) continue;
    previous_->add_pending_copy_reloc(symbol, section, old.value - section->address());
  }
}

template <int size, bool big_endian>
void Sized_incr_dynobj<size, big_endian>::do_get_global_symbol_counts(const Global_symbol_table*,
                                                                      size_t* defined,
                                                                      size_t* used) const {
  *defined = defined_count_;
  size_t count = 0;
  for (const Global_symbol* symbol : symbols_) {
    if (symbol == nullptr || symbol->source() != Global_symbol::FROM_OBJECT ||
        symbol->object() != this)
      continue;
    bool is_ordinary = false;
    const unsigned int shndx = symbol->shndx(&is_ordinary);
    if (is_ordinary ? shndx == elf::SHN_UNDEF : is_common_section_index(shndx)) continue;
    if (symbol->dynsym_index() == 0) report_internal_error(__FILE__, __LINE__, "dynsym_index");
    if (symbol->dynsym_index() != 0xffffffffu) ++count;
  }
  *used = count;
}

template <int size, bool big_endian>
Object* make_sized(Incremental_binary* previous, unsigned int index, unsigned int kind,
                   const Input_reader* reader) {
  const char* name = reader->file_name();
  if (kind == INCREMENTAL_INPUT_SHARED_LIBRARY)
    return new Sized_incr_dynobj<size, big_endian>(name != nullptr ? name : "", previous, index,
                                                   reader);
  // Unchanged relocatable objects are not rebuilt yet: the update's checks
  // never let one through.
  report_internal_error(__FILE__, __LINE__, "make_sized_incremental_object");
}

}  // namespace

Object* make_sized_incremental_object(Incremental_binary* previous, unsigned int index,
                                      unsigned int kind, const Input_reader* reader) {
  switch (link_params->size_and_endianness()) {
    case 0:
      return make_sized<32, false>(previous, index, kind, reader);
    case 1:
      return make_sized<32, true>(previous, index, kind, reader);
    case 2:
      return make_sized<64, false>(previous, index, kind, reader);
    case 3:
      return make_sized<64, true>(previous, index, kind, reader);
    default:
      report_internal_error(__FILE__, __LINE__, "make_sized_incremental_object");
  }
}

}  // namespace quarry
