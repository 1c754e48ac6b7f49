// Shared objects as link inputs, and what the output's dynamic symbol table
// takes from that family: the shared-object reader (soname, DT_NEEDED,
// dynamic symbols and their versions) and the builders of the .hash and
// .gnu.hash tables. Templates over <size, big_endian>, instantiated in the
// .cc files for the four pairs.
#ifndef LINKER_INPUT_DYNOBJ_H
#define LINKER_INPUT_DYNOBJ_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "linker/base/elf.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"

namespace quarry {

class Global_symbol;

// A shared object read from disk. It contributes no sections; its layout
// step only notes warning sections and split-stack markers.
template <int size, bool big_endian>
class Sized_dynobj : public Dynobj {
 public:
  using Sym = elf::Sym<size, big_endian>;
  using Shdr = elf::Shdr<size, big_endian>;
  static constexpr int sym_size = elf::Elf_sizes<size>::sym_size;
  static constexpr int shdr_size = elf::Elf_sizes<size>::shdr_size;
  static constexpr int dyn_size = elf::Elf_sizes<size>::dyn_size;
  static constexpr uint32_t not_found = 0xffffffffu;

  Sized_dynobj(const std::string& name, Input_file* input_file, off_t offset,
               const unsigned char* ehdr);
  ~Sized_dynobj() override;

  // The section count, read through the section table.
  void complete_setup();

  Elf_section_table<size, big_endian, Object>& section_table() { return section_table_; }
  unsigned int adjust_section_index(unsigned int shndx) const {
    return shndx >= elf::SHN_LORESERVE ? shndx + section_table_.large_index_offset() : shndx;
  }
  uint32_t dynsym_shndx() const { return dynsym_shndx_; }
  size_t defined_count() const { return defined_count_; }

  void do_read_symbols(Symbol_read_data* data) override;
  void do_layout(Global_symbol_table* symtab, Output_layout* layout,
                 Symbol_read_data* data) override;
  void do_add_symbols(Global_symbol_table* symtab, Symbol_read_data* data,
                      Output_layout* layout) override;
  // A shared object inside an archive is always taken.
  Member_answer do_should_include_member(Global_symbol_table*, Output_layout*,
                                         Symbol_read_data*, std::string*) override {
    return MEMBER_INCLUDE;
  }
  void do_for_all_global_symbols(Symbol_read_data* data, Symbol_visitor_base* visitor) override;
  const unsigned char* do_section_contents(unsigned int shndx, uint64_t* length,
                                           bool cache) override;
  uint64_t do_section_size(unsigned int shndx) override {
    return section_table_.section_size(shndx);
  }
  std::string do_section_name(unsigned int shndx) override {
    return section_table_.read_section_name(shndx);
  }
  uint64_t do_section_flags(unsigned int shndx) override {
    return section_table_.section_flags(shndx);
  }
  uint64_t do_section_entsize(unsigned int shndx) override;
  uint64_t do_section_address(unsigned int shndx) override {
    return section_table_.section_address(shndx);
  }
  uint32_t do_section_type(unsigned int shndx) override {
    return section_table_.section_type(shndx);
  }
  uint32_t do_section_link(unsigned int shndx) override {
    return section_table_.section_link(shndx);
  }
  uint32_t do_section_info(unsigned int shndx) override {
    return section_table_.section_info(shndx);
  }
  uint64_t do_section_addralign(unsigned int shndx) override {
    return section_table_.section_addralign(shndx);
  }
  Xindex_table* do_initialize_xindex() override;
  void do_get_global_symbol_counts(const Global_symbol_table* symtab, size_t* defined,
                                   size_t* used) const override;
  const std::vector<Global_symbol*>* do_get_global_symbols() const override {
    return symbols_.get();
  }
  unsigned int resolve_symbol_xindex(unsigned int symndx, bool* is_ordinary) override;

  // The version names by version index (null where none is given), built
  // from the verdef and verneed views of DATA.
  void build_version_name_map(const Symbol_read_data* data,
                              std::vector<const char*>* version_map);

 private:
  struct Dynamic_sections {
    uint32_t versym = not_found;
    uint32_t verdef = not_found;
    uint32_t verneed = not_found;
    uint32_t dynamic = not_found;
  };

  const unsigned char* header_bytes(const unsigned char* section_headers, unsigned int shndx) {
    return section_headers + static_cast<size_t>(shndx) * shdr_size;
  }
  bool read_section_headers_and_names(Symbol_read_data* data);
  // Whether BYTES bytes at START (from the object's first byte) lie inside
  // the file; the second form reports the section SHNDX when they do not.
  bool range_in_file(uint64_t start, uint64_t bytes);
  bool section_in_file(unsigned int shndx, uint64_t start, uint64_t bytes);
  void locate_dynamic_sections(const unsigned char* section_headers, Dynamic_sections* found);
  void install_xindex(unsigned int xindex_shndx);
  void read_dynsym_section(const unsigned char* section_headers, unsigned int shndx,
                           uint32_t expected_type, unsigned int expected_link, File_view** view,
                           uint64_t* view_size, uint32_t* view_info);
  void read_dynamic(const unsigned char* section_headers, unsigned int dynamic_shndx,
                    unsigned int strtab_shndx, const char* strtab, uint64_t strtab_size);
  void map_version_definitions(const unsigned char* verdef, uint64_t verdef_size,
                               uint32_t verdef_count, const char* names, uint64_t names_size,
                               std::vector<const char*>* version_map);
  void map_version_needs(const unsigned char* verneed, uint64_t verneed_size,
                         uint32_t verneed_count, const char* names, uint64_t names_size,
                         std::vector<const char*>* version_map);
  void enter_version_name(unsigned int index, const char* name,
                          std::vector<const char*>* version_map);

  Elf_section_table<size, big_endian, Object> section_table_;
  uint32_t dynsym_shndx_ = not_found;
  std::unique_ptr<std::vector<Global_symbol*>> symbols_;
  size_t defined_count_ = 0;
};

// The hash functions of the two dynamic hash tables, over the bytes of a
// name up to its NUL.
uint32_t elf_sysv_hash(const char* name);
uint32_t elf_gnu_hash(const char* name);

// The number of buckets for COUNT hashed names: the largest entry of a
// fixed table of sizes that the names fill, given --hash-bucket-empty-
// fraction; at least 2 for .gnu.hash, whose bucket walk needs two.
uint32_t choose_bucket_count(const std::vector<uint32_t>& hashes, bool for_gnu_hash);

// The contents of .hash for the global dynamic symbols SYMBOLS, which come
// after LOCAL_COUNT other .dynsym entries and already have their final
// .dynsym indexes. The caller owns *CONTENTS (delete[]).
void create_elf_hash_table(const std::vector<Global_symbol*>& symbols, unsigned int local_count,
                           unsigned char** contents, unsigned int* length);
// The contents of .gnu.hash. Gives every symbol of SYMBOLS its final
// .dynsym index from LOCAL_COUNT on: the symbols the table leaves out first,
// then the hashed ones grouped by bucket.
void create_gnu_hash_table(const std::vector<Global_symbol*>& symbols, unsigned int local_count,
                           unsigned char** contents, unsigned int* length);
// The .gnu.hash body for the hashed symbols (their hashes in HASHES), the
// first of which gets .dynsym index SYMINDX.
template <int size, bool big_endian>
void build_bloom_hash_contents(const std::vector<Global_symbol*>& hashed,
                               const std::vector<uint32_t>& hashes, unsigned int symindx,
                               unsigned char** contents, unsigned int* length);

}  // namespace quarry

#endif
