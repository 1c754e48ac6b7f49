// The interface every processor back end implements: a constant table of the
// target's properties, a few data members the output header reads, and the
// virtual operations through which the rest of the linker asks for anything
// that depends on the processor. A default that is an internal error exists
// so that a back end lacking a feature fails loudly if it is ever used.
#ifndef LINKER_BASE_TARGET_H
#define LINKER_BASE_TARGET_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "linker/base/reloc-request.h"

namespace quarry {

class Global_symbol;
class Global_symbol_table;
class Input_file;
class Object;
class Object_registry;
class Output_data;
class Output_layout;
class Output_section;
class Relobj;
class Reloc_strategy_record;
class Reloc_symbol_overrides;
class Task;
class Version_registry;
template <typename Char>
class Strtab_pool;
template <int size, bool big_endian>
struct Relocate_info;
template <int size, bool big_endian>
class Sized_relobj_file;

// A back end's constant facts, written with designated initialisers: a
// field the back end leaves out is the "none" below.
struct Target_properties {
  int32_t size = 0;
  bool big_endian = false;
  int32_t machine = 0;
  bool has_make_symbol = false;
  bool has_resolve = false;
  bool has_code_fill = false;
  bool default_stack_executable = false;
  bool may_fold_merge_sections = false;
  char wrap_char = 0;
  const char* dynamic_linker = nullptr;
  uint64_t text_segment_address = 0;
  uint64_t abi_page_size = 0;
  uint64_t common_page_size = 0;
  bool isolate_execinstr = false;
  uint64_t rosegment_gap = 0;
  uint16_t small_common_shndx = 0;
  uint16_t large_common_shndx = 0;
  uint64_t small_common_section_flags = 0;
  uint64_t large_common_section_flags = 0;
  const char* attributes_section = nullptr;
  const char* attributes_vendor = nullptr;
  const char* entry_symbol_name = nullptr;
  uint32_t hash_entry_size = 32;
  // A section type of the machine's own that holds debugging data like
  // SHT_PROGBITS (0: none).
  uint32_t debug_section_type = 0;
};

class Target {
 public:
  virtual ~Target() {}
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  const Target_properties& properties() const { return *properties_; }
  int get_size() const { return properties_->size; }
  bool is_big_endian() const { return properties_->big_endian; }
  int machine_code() const { return properties_->machine; }
  bool has_make_symbol() const { return properties_->has_make_symbol; }
  bool has_resolve() const { return properties_->has_resolve; }
  bool has_code_fill() const { return properties_->has_code_fill; }
  bool is_default_stack_executable() const { return properties_->default_stack_executable; }
  bool may_fold_merge_sections() const { return properties_->may_fold_merge_sections; }
  char wrap_char() const { return properties_->wrap_char; }
  // The default loader of a dynamic output: the target's own, unless the
  // merged output flags ask for another (MIPS n32).
  const char* dynamic_linker() const { return do_dynamic_linker(); }
  uint64_t default_text_segment_address() const { return properties_->text_segment_address; }
  uint64_t abi_pagesize() const { return properties_->abi_page_size; }
  uint64_t common_pagesize() const { return properties_->common_page_size; }
  bool isolate_execinstr() const { return properties_->isolate_execinstr; }
  uint64_t rosegment_gap() const { return properties_->rosegment_gap; }
  uint16_t small_common_shndx() const { return properties_->small_common_shndx; }
  uint16_t large_common_shndx() const { return properties_->large_common_shndx; }
  uint64_t small_common_section_flags() const { return properties_->small_common_section_flags; }
  uint64_t large_common_section_flags() const { return properties_->large_common_section_flags; }
  const char* attributes_section() const { return properties_->attributes_section; }
  const char* attributes_vendor() const { return properties_->attributes_vendor; }
  const char* entry_symbol_name() const { return properties_->entry_symbol_name; }
  uint32_t hash_entry_size() const { return properties_->hash_entry_size; }
  uint32_t debug_section_type() const { return properties_->debug_section_type; }

  uint32_t processor_specific_flags() const { return processor_specific_flags_; }
  bool are_processor_specific_flags_set() const { return processor_specific_flags_set_; }
  void set_processor_specific_flags(uint32_t flags) {
    processor_specific_flags_ = flags;
    processor_specific_flags_set_ = true;
  }
  int osabi() const { return osabi_; }
  void set_osabi(int osabi) { osabi_ = osabi; }

  // Fills [OFFSET, OFFSET + LENGTH) of VIEW with no-ops (or zeros).
  void set_view_to_nop(unsigned char* view, size_t view_size, off_t offset, size_t length);
  bool view_matches_bytes(const unsigned char* view, size_t view_size, off_t offset, const char* bytes,
                          size_t length) const;

  bool section_may_hold_code_pointers(const char* section_name) const {
    return do_section_may_hold_code_pointers(section_name);
  }
  // The property of the target's .note.gnu.property notes that holds a
  // feature word voted on across the relocatable inputs: a feature stays
  // only when every input claims it, and the output gets one note of its
  // own in place of the inputs'. Zero: the notes are placed as any other.
  uint32_t and_feature_property() const { return do_and_feature_property(); }

  virtual const char* do_dynamic_linker() const { return properties_->dynamic_linker; }
  virtual void do_note_new_output_section(Output_section*) {}
  virtual void do_finalize_sections(Output_layout*, const Object_registry*, Global_symbol_table*) {}
  virtual uint64_t do_dynsym_value(const Global_symbol*) const;
  virtual std::string do_code_fill(size_t length) const;
  virtual bool do_symbol_defined_by_abi(const Global_symbol*) const { return false; }
  virtual void do_adjust_elf_header(unsigned char* view, int length) = 0;
  virtual uint64_t do_plt_address_for_global(const Global_symbol*) const;
  virtual uint64_t do_plt_address_for_local(const Relobj*, unsigned int symndx) const;
  virtual int64_t do_tls_offset_for_local(const Relobj*, unsigned int symndx, unsigned int got_type) const;
  virtual int64_t do_tls_offset_for_global(Global_symbol*, unsigned int got_type) const;
  virtual bool do_local_label_check(const char* name) const;
  virtual unsigned int do_reloc_symbol_index(void* arg, unsigned int type) const;
  virtual uint64_t do_reloc_addend(void* arg, unsigned int type, uint64_t addend) const;
  virtual void do_function_descriptor_location(Object*, unsigned int* shndx, uint64_t* offset) const = 0;
  virtual bool do_supports_safe_folding_checks() const { return false; }
  virtual bool do_section_may_hold_code_pointers(const char* section_name) const;
  virtual uint32_t do_and_feature_property() const { return 0; }
  virtual uint64_t do_ehframe_datarel_base() const;
  // The code that an unwind record made for the PLT data PLT describes:
  // its address and length, which come holding the whole PLT's; a target
  // whose record covers other code changes them. OVIEW holds the record's
  // contents as written.
  virtual void do_plt_fde_location(const Output_data* plt, unsigned char* oview, uint64_t* address,
                                   uint64_t* length) const;
  virtual bool do_relaxation_wanted() const;
  virtual bool do_relax(int pass, const Object_registry*, Global_symbol_table*, Output_layout*, const Task*) {
    return false;
  }
  virtual int do_attribute_arg_type(int tag) const;
  virtual int do_attribute_write_order(int position) const { return position; }
  // Called once, when the target becomes the link's target.
  virtual void do_select_as_default_target() {}
  virtual void do_define_target_symbols(Global_symbol_table*, Output_layout*) {}
  virtual const char* do_target_output_section_name(const Relobj*, const char*, size_t*) const { return nullptr; }
  virtual void do_after_gc_mark_symbol(Global_symbol_table*, Global_symbol*) {}
  // The symbol factory and the resolution hook, asked only when the
  // properties say the target has them. SYM is the input's elf::Sym view.
  virtual Global_symbol* make_symbol(const char* name, unsigned int type, Object* object, unsigned int shndx,
                                     uint64_t value);
  virtual bool resolve(Global_symbol* existing, const void* sym, Object* object, const char* version);
  virtual bool do_numbers_own_dynsyms() const { return false; }
  // Numbers SYMBOLS (those that want a dynamic entry and are not forced
  // local, in the symbol table's order) from INDEX, appends each to
  // DYNAMIC_SYMBOLS with its name in DYNPOOL and its version in VERSIONS
  // (which may be null), and returns the next free index. Asked only of a
  // target that numbers its own.
  virtual unsigned int do_set_dynsym_indexes(const std::vector<Global_symbol*>& symbols, unsigned int index,
                                             std::vector<Global_symbol*>* dynamic_symbols, Strtab_pool<char>* dynpool,
                                             Version_registry* versions, Global_symbol_table* symtab);
  virtual int64_t do_dynamic_tag_custom_value(int64_t tag) const;
  // ENTRY is SYMBOL's .dynsym entry as just written, in the output's
  // class and byte order.
  virtual void do_adjust_dynsym_entry(const Global_symbol* /*symbol*/, unsigned char* /*entry*/) {}
  virtual bool do_keep_special_section_type(unsigned int) const { return true; }
  // Whether the relocation at RELOC against SYMBOL, a function, from
  // split-stack code reaches code built without split stacks. Only a call
  // can; a reference to data never needs the caller's stack enlarged, so
  // the caller asks of functions only.
  virtual bool do_is_call_to_unsplit(const Global_symbol* symbol, const unsigned char* reloc, const unsigned char* view,
                                     size_t view_size) const;
  // A function of split-stack code at FUNCTION_OFFSET of section SHNDX calls
  // code without split-stack support. A back end that supports split stacks
  // rewrites the function's prologue in VIEW and may name in FROM and TO a
  // callee whose calls inside the function go to another symbol (FROM
  // empty: none). False: the target has no split-stack support (the
  // default), which the caller reports once.
  virtual bool do_adjust_call_to_unsplit(const Relobj* object, unsigned int shndx, off_t function_offset,
                                         size_t function_size, const unsigned char* relocs, size_t reloc_count,
                                         unsigned char* view, size_t view_size, std::string* from, std::string* to);
  // The target's own object classes for an ELF input: null leaves the
  // input subsystem's default factory to make the object.
  virtual Object* do_make_elf_object(const std::string& /*name*/, Input_file* /*input_file*/, off_t /*offset*/,
                                     const unsigned char* /*ehdr*/, int /*size*/, bool /*big_endian*/) {
    return nullptr;
  }
  // The target's own output section class; null makes a plain one.
  virtual Output_section* do_create_output_section(const char* /*name*/, uint32_t /*type*/, uint64_t /*flags*/) {
    return nullptr;
  }
  virtual void do_gc_add_reference(Global_symbol_table*, Relobj* source, unsigned int source_shndx, Relobj* destination,
                                   unsigned int destination_shndx, uint64_t destination_offset) {}
  // Whether the reference scan of one object for --gc-sections and --icf
  // writes only that object's own records (and the folding marks, which
  // are guarded), so that the objects may be scanned side by side. A back
  // end whose scan records state in the objects it refers to, or reports
  // errors in an order that must hold, answers false.
  virtual bool do_gc_scan_is_per_object() const { return true; }

  // For incremental updates; only back ends that support them override
  // these, and answer true here.
  virtual bool do_supports_incremental() const { return false; }
  virtual unsigned int got_entry_count() const;
  virtual unsigned int plt_entry_count() const;
  virtual unsigned int first_plt_entry_offset() const;
  virtual unsigned int plt_entry_size() const;
  // Whether the four counts above are answered: incremental-link
  // information records the GOT and PLT by them.
  virtual bool do_describes_got_plt() const { return false; }
  // The offset of SYMBOL's PLT entry from the start of the PLT, where the
  // symbol records ENTRY_OFFSET: the same, unless the target counts some
  // entries from an area of their own.
  virtual uint64_t do_absolute_plt_offset(const Global_symbol* symbol, uint64_t entry_offset) const;
  // A relocation recorded in a previous output, as its bytes stand: the
  // field at PLACE (VIEW, with VIEW_SIZE bytes from the field to its
  // section's end, and VIEW_OFFSET bytes of the section before it), what
  // the symbol's value was (0 when undefined) and its name, and the
  // previous output's GOT and PLT, [start, end) by address.
  struct Recorded_field {
    unsigned int type;
    int64_t addend;
    const unsigned char* view;
    uint64_t view_size;
    uint64_t view_offset;
    const char* name;
    uint64_t place;
    uint64_t value;
    uint64_t got_start, got_end, plt_start, plt_end;
  };
  // Whether FIELD holds what the link that recorded it wrote there, so that
  // an update may patch it. A back end that cannot tell answers true.
  virtual bool do_recorded_field_agrees(const Recorded_field& /*field*/) const { return true; }
  virtual void init_got_plt_for_update(Global_symbol_table*, Output_layout*, unsigned int got_count,
                                       unsigned int plt_count);
  virtual void reserve_local_got_entry(unsigned int got_index, Relobj* object, unsigned int symndx,
                                       unsigned int got_type);
  virtual void reserve_global_got_entry(unsigned int got_index, Global_symbol* symbol, unsigned int got_type);
  virtual void register_global_plt_entry(Global_symbol_table*, Output_layout*, unsigned int plt_index,
                                         Global_symbol* symbol);
  virtual void emit_copy_reloc(Global_symbol_table*, Global_symbol* symbol, Output_section* section, uint64_t offset);
  // Whether a dynamic relocation of TYPE that a previous output made at an
  // unchanged object's place is one the update makes again.
  virtual bool do_remakes_dynamic_reloc(unsigned int /*type*/) const { return false; }
  // The dynamic relocation of TYPE against SYMBOL with ADDEND that the
  // previous output made at OFFSET of section SHNDX of unchanged OBJECT,
  // made again as it was (the place has not moved).
  virtual void emit_recorded_dynamic_reloc(Output_layout* layout, Global_symbol* symbol, unsigned int type,
                                           Relobj* object, unsigned int shndx, uint64_t offset, int64_t addend);
  // Keeps GOT slot GOT_INDEX of the previous output as it was, without an
  // owner: the back end's reserved words.
  virtual void reserve_got_slot(unsigned int got_index);

  // Reports the missing split-stack support for OBJECT_NAME, once per run.
  void report_missing_split_stack_support(const char* object_name);

 protected:
  explicit Target(const Target_properties* properties) : properties_(properties) {}

 private:
  const Target_properties* properties_;
  uint32_t processor_specific_flags_ = 0;
  bool processor_specific_flags_set_ = false;
  int osabi_ = 0;
};

template <int size, bool big_endian>
class Sized_target : public Target {
 public:
  void do_adjust_elf_header(unsigned char* view, int length) override;
  void do_function_descriptor_location(Object*, unsigned int*, uint64_t*) const override {}
  virtual unsigned int do_got_entry_bytes() const { return size / 8; }
  // The symbol index of the relocation record at RELOC (REL or RELA): r_info
  // >> 8 for ELF32, its high 32 bits for ELF64, in the target's byte order.
  virtual unsigned int do_reloc_info_symbol(const unsigned char* reloc) const;
  // The relocation type of the same record: r_info & 0xff for ELF32, its
  // low 32 bits for ELF64. A back end whose records place it elsewhere
  // overrides both.
  virtual unsigned int do_reloc_info_type(const unsigned char* reloc) const;

  // The relocation passes over one relocation section of an object, each
  // handed the request of linker/base/reloc-request.h. Each back end runs the
  // generic loops of linker/relocs/target-reloc.h with its own
  // per-relocation step. The defaults are internal errors naming the
  // operation.
  using Address = std::conditional_t<size == 32, uint32_t, uint64_t>;
  virtual void gc_process_relocs(const Scan_request<size, big_endian>& request);
  virtual void scan_relocs(const Scan_request<size, big_endian>& request);
  virtual void relocate_section(const Relocate_request<size, big_endian>& request);
  // -r and --emit-relocs: one strategy code per relocation into RECORD,
  // then the output relocations written by those codes.
  virtual void scan_relocatable_relocs(const Scan_request<size, big_endian>& request, Reloc_strategy_record* record);
  virtual void emit_relocs_scan(const Scan_request<size, big_endian>& request, Reloc_strategy_record* record);
  virtual void relocate_relocs(const Relocate_relocs_request<size, big_endian>& request);
  // Incremental updates: one relocation of TYPE against SYMBOL at R_OFFSET
  // of VIEW, an output section already in the image at VIEW_ADDRESS,
  // applied again with the symbol's current value.
  virtual void apply_relocation(const Relocate_info<size, big_endian>* relinfo, uint64_t r_offset, unsigned int r_type,
                                int64_t r_addend, Global_symbol* symbol, unsigned char* view, Address view_address,
                                uint64_t view_size);
  // One output relocation of the input's entry size at POUT, for a
  // relocation the target classified itself (rewrite_special).
  virtual void relocate_special_relocatable(const Relocate_info<size, big_endian>* relinfo, unsigned int sh_type,
                                            const unsigned char* preloc_in, size_t reloc_index,
                                            Output_section* output_section, Address offset_in_output_section,
                                            unsigned char* view, Address view_address, uint64_t view_size,
                                            unsigned char* pout);

 protected:
  explicit Sized_target(const Target_properties* properties);
};

}  // namespace quarry

#endif
