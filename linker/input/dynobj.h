// Shared objects as link inputs, and what the output's dynamic symbol table
// takes from that family: the shared-object reader (soname, DT_NEEDED,
// dynamic symbols and their versions), the registry of the output's version
// definitions and needs with the contents of its three version sections,
// and the builders of the .hash and .gnu.hash tables. Templates over <size, big_endian>, instantiated in the
// .cc files for the four pairs.
#ifndef LINKER_INPUT_DYNOBJ_H
#define LINKER_INPUT_DYNOBJ_H

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "linker/base/elf.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"

namespace quarry {

class Global_symbol;
class Global_symbol_table;
class Version_script_data;
template <typename Char>
class Strtab_pool;
using Strtab_key = size_t;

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

  Sized_dynobj(const std::string& name, Input_file* input_file, off_t offset, const unsigned char* ehdr);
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
  void do_layout(Global_symbol_table* symtab, Output_layout* layout, Symbol_read_data* data) override;
  void do_add_symbols(Global_symbol_table* symtab, Symbol_read_data* data, Output_layout* layout) override;
  // A shared object inside an archive is always taken.
  Member_answer do_should_include_member(Global_symbol_table*, Output_layout*, Symbol_read_data*,
                                         std::string*) override {
    return MEMBER_INCLUDE;
  }
  void do_for_all_global_symbols(Symbol_read_data* data, Symbol_visitor_base* visitor) override;
  const unsigned char* do_section_contents(unsigned int shndx, uint64_t* length, bool cache) override;
  QUARRY_SECTION_TABLE_QUERIES(section_table_)
  uint64_t do_section_entsize(unsigned int shndx) override;
  Xindex_table* do_initialize_xindex() override;
  void do_get_global_symbol_counts(const Global_symbol_table* symtab, size_t* defined, size_t* used) const override;
  const std::vector<Global_symbol*>* do_get_global_symbols() const override { return symbols_.get(); }
  unsigned int resolve_symbol_xindex(unsigned int symndx, bool* is_ordinary) override;

  // The version names by version index (null where none is given), built
  // from the verdef and verneed views of DATA.
  void build_version_name_map(const Symbol_read_data* data, std::vector<const char*>* version_map);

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
  void read_dynsym_section(const unsigned char* section_headers, unsigned int shndx, uint32_t expected_type,
                           unsigned int expected_link, File_view** view, uint64_t* view_size, uint32_t* view_info);
  void read_dynamic(const unsigned char* section_headers, unsigned int dynamic_shndx, unsigned int strtab_shndx,
                    const char* strtab, uint64_t strtab_size);
  void map_version_definitions(const unsigned char* verdef, uint64_t verdef_size, uint32_t verdef_count,
                               const char* names, uint64_t names_size, std::vector<const char*>* version_map);
  void map_version_needs(const unsigned char* verneed, uint64_t verneed_size, uint32_t verneed_count, const char* names,
                         uint64_t names_size, std::vector<const char*>* version_map);
  void enter_version_name(unsigned int index, const char* name, std::vector<const char*>* version_map);

  Elf_section_table<size, big_endian, Object> section_table_;
  uint32_t dynsym_shndx_ = not_found;
  std::unique_ptr<std::vector<Global_symbol*>> symbols_;
  size_t defined_count_ = 0;
};

// A version of the output, numbered once all are known.
class Version_base {
 public:
  virtual ~Version_base() {}
  // A symbol was seen in the version, so it is not weak.
  virtual void clear_weak() = 0;
  unsigned int index() const;
  void set_index(unsigned int index);

 private:
  unsigned int index_ = 0xffffffffu;
};

// A version the output defines (a shared library's own versions).
class Verdef : public Version_base {
 public:
  Verdef(const char* name, std::vector<std::string> dependencies, bool is_base, bool is_weak, bool is_info,
         bool symbol_created)
      : name_(name),
        dependencies_(std::move(dependencies)),
        is_base_(is_base),
        is_weak_(is_weak),
        is_info_(is_info),
        symbol_created_(symbol_created) {}
  void clear_weak() override { is_weak_ = false; }
  const char* name() const { return name_; }
  const std::vector<std::string>& dependencies() const { return dependencies_; }
  bool is_base() const { return is_base_; }
  bool is_weak() const { return is_weak_; }
  bool is_info() const { return is_info_; }
  bool symbol_created() const { return symbol_created_; }

 private:
  const char* name_;  // pooled in the dynamic string pool
  std::vector<std::string> dependencies_;
  bool is_base_;
  bool is_weak_;
  bool is_info_;
  bool symbol_created_;
};

// A version that a shared object of the link defines and the output needs.
class Verneed_version : public Version_base {
 public:
  explicit Verneed_version(const char* name) : name_(name) {}
  void clear_weak() override;
  const char* name() const { return name_; }

 private:
  const char* name_;
};

// The versions the output needs from one shared object, in the order they
// were first needed.
class Version_need_file {
 public:
  explicit Version_need_file(const char* soname) : soname_(soname) {}
  ~Version_need_file();
  Version_need_file(const Version_need_file&) = delete;
  Version_need_file& operator=(const Version_need_file&) = delete;
  const char* soname() const { return soname_; }
  const std::vector<Verneed_version*>& versions() const { return versions_; }
  Verneed_version* add_version(const char* name);
  // Numbers the versions from INDEX on; returns the next free index.
  unsigned int finalize(unsigned int index);

 private:
  const char* soname_;
  std::vector<Verneed_version*> versions_;
};

// The output's version definitions and needs, collected while the dynamic
// symbols are numbered, and the contents of .gnu.version, .gnu.version_d
// and .gnu.version_r.
class Version_registry {
 public:
  Version_registry(const Version_script_data* version_script, Strtab_pool<char>* dynpool);
  ~Version_registry();
  Version_registry(const Version_registry&) = delete;
  Version_registry& operator=(const Version_registry&) = delete;

  void define_base_version(Strtab_pool<char>* dynpool);
  // SYMBOL is a dynamic symbol with a version name.
  void record_version(const Global_symbol_table* symtab, Strtab_pool<char>* dynpool, const Global_symbol* symbol);
  Verdef* add_def(Strtab_pool<char>* dynpool, const Global_symbol* symbol, const char* version, Strtab_key version_key);
  void add_need(Strtab_pool<char>* dynpool, const char* soname, const char* version, Strtab_key version_key);
  // Numbers the definitions and needs, makes a symbol for each defined
  // version name (given .dynsym indexes from DYNSYM_INDEX on and appended to
  // SYMBOLS); returns the next free .dynsym index.
  unsigned int finalize(Global_symbol_table* symtab, unsigned int dynsym_index, std::vector<Global_symbol*>* symbols);
  unsigned int version_index(const Global_symbol_table* symtab, const Strtab_pool<char>* dynpool,
                             const Global_symbol* symbol) const;

  bool any_definitions() const { return !definitions_.empty(); }
  bool any_needs() const { return !needs_.empty(); }
  size_t definition_count() const { return definitions_.size(); }
  size_t need_count() const { return needs_.size(); }
  const std::vector<Verdef*>& definitions() const { return definitions_; }
  const std::vector<Version_need_file*>& needs() const { return needs_; }

  // The section contents, in new buffers the caller frees with delete[].
  template <int size, bool big_endian>
  void symbol_section_contents(const Global_symbol_table* symtab, const Strtab_pool<char>* dynpool,
                               unsigned int local_count, const std::vector<Global_symbol*>& symbols,
                               unsigned char** contents, size_t* length) const;
  template <int size, bool big_endian>
  void def_section_contents(const Strtab_pool<char>* dynpool, unsigned char** contents, size_t* length,
                            unsigned int* count) const;
  template <int size, bool big_endian>
  void need_section_contents(const Strtab_pool<char>* dynpool, unsigned char** contents, size_t* length,
                             unsigned int* count) const;

 private:
  struct Key {
    Strtab_key version;
    Strtab_key file;  // 0 for a definition of the output
    bool operator==(const Key& other) const { return version == other.version && file == other.file; }
  };
  struct Key_hash {
    size_t operator()(const Key& key) const { return key.version + key.file; }
  };
  // The shared object that SYMBOL came from, directly or by a copy.
  static const Dynobj* dynobj_for_symbol(const Global_symbol_table* symtab, const Global_symbol* symbol);

  std::vector<Verdef*> definitions_;
  std::vector<Version_need_file*> needs_;
  std::unordered_map<Key, Version_base*, Key_hash> versions_;
  bool finalized_ = false;
  const Version_script_data* version_script_;
  bool base_version_needed_;
};

// The hash functions of the two dynamic hash tables, over the bytes of a
// name up to its NUL.
uint32_t elf_sysv_hash(const char* name);
uint32_t elf_gnu_hash(const char* name);

// The number of buckets for COUNT hashed names: the largest entry of a
// fixed table of sizes that the names fill, given --hash-bucket-empty-
// fraction; at least 2 for .gnu.hash, whose bucket walk needs two.
uint32_t choose_bucket_count(const std::vector<uint32_t>& hashes, bool for_gnu_hash);

// create_elf_hash_table and create_gnu_hash_table, the two tables' entry
// points, are declared with the other input services in object.h.
// The .gnu.hash body for the hashed symbols (their hashes in HASHES), the
// first of which gets .dynsym index SYMINDX.
template <int size, bool big_endian>
void build_bloom_hash_contents(const std::vector<Global_symbol*>& hashed, const std::vector<uint32_t>& hashes,
                               unsigned int symindx, unsigned char** contents, size_t* length);

}  // namespace quarry

#endif
