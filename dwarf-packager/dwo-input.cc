// Every file the packager reads - a split-DWARF object, an earlier package,
// the executable whose skeleton units are scanned, the package verified -
// is opened here and read through Sized_relobj_dwo: an input object of the
// linker's class tree that answers section headers, names, types, sizes and
// contents and nothing else. Whatever else the tree could ask of it is a
// path the packager never takes, and ends in an internal error.
#include <cstring>
#include <string>

#include "dwarf-packager/package.h"
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/workqueue.h"
#include "linker/input/file-read.h"
#include "linker/input/object.h"
#include "linker/input/relobj.h"

namespace quarry {

namespace {

// The file token wants a holder; the packager runs no queue, so one task
// stands for the whole run.
class Package_task : public Task {
 public:
  // No token to wait for, no locks to take and nothing to run: the task merely serves as an
  // identity for the file lock.
  Task_token* blocking_token() override { return nullptr; }
  void fill_lock_set(Task_lock_set*) override {}
  void run(Task_scheduler*) override {}
  std::string task_name() const override { return "satchel"; }
};
// The same object must be given when a file is opened and when it is unlocked, so both make_object
// and the destructor of Split_dwarf_input use this one.
Package_task package_task;

// Returned for empty and absent sections, so that those callers get a non-null pointer with a
// length of 0. It has static storage and must not be freed.
const unsigned char empty_contents[1] = {0};

template <int size, bool big_endian>
class Sized_relobj_dwo : public Sized_relobj<size, big_endian> {
 public:
  static constexpr int shdr_size = elf::Elf_sizes<size>::shdr_size;

  // The ELF header is taken to lie at offset 0 of the file. The raw e_shstrndx is kept beside the
  // section table's own value, because read_section_headers needs it to tell an escaped index from
  // a bad one.
  Sized_relobj_dwo(const std::string& name, Input_file* input_file, const unsigned char* ehdr)
      : Sized_relobj<size, big_endian>(name, input_file, 0),
        section_table_(this, ehdr),
        header_shstrndx_(elf::Ehdr<size, big_endian>(ehdr).get_e_shstrndx()),
        e_type_(elf::Ehdr<size, big_endian>(ehdr).get_e_type()) {}
  ~Sized_relobj_dwo() override = default;

  // Must run before the section queries: it sets the section count that check_shndx compares
  // against and decides whether names can be read.
  void read_section_headers();

  void do_read_symbols(Symbol_read_data*) override { internal_unreachable(); }
  void do_layout(Global_symbol_table*, Output_layout*, Symbol_read_data*) override { internal_unreachable(); }
  void do_add_symbols(Global_symbol_table*, Symbol_read_data*, Output_layout*) override { internal_unreachable(); }
  Member_answer do_should_include_member(Global_symbol_table*, Output_layout*, Symbol_read_data*,
                                         std::string*) override {
    internal_unreachable();
  }
  void do_for_all_global_symbols(Symbol_read_data*, Symbol_visitor_base*) override { internal_unreachable(); }
  const unsigned char* do_section_contents(unsigned int shndx, uint64_t* length, bool cache) override;
  // A bad index is reported and answered with 0, so a caller sees an empty section and can go on.
  // The other header queries below that call check_shndx do the same.
  uint64_t do_section_size(unsigned int shndx) override {
    if (!check_shndx(shndx, "section_size")) return 0;
    return section_table_.section_size(shndx);
  }
  // Unlike the other queries, an index out of range gives an empty name here without an error
  // message.
  std::string do_section_name(unsigned int shndx) override {
    // Without a usable name table every section goes nameless: the
    // reason was reported once, when the headers were read.
    if (!names_usable_ || shndx >= this->shnum()) return std::string();
    return section_table_.read_section_name(shndx);
  }
  // The DWARF reader looks for the relocation sections of the sections it
  // reads (DWARF 5 skeletons reach their strings through
  // .debug_str_offsets), so the remaining header fields are answered too.
  uint64_t do_section_flags(unsigned int shndx) override {
    return check_shndx(shndx, "section_flags") ? section_table_.section_flags(shndx) : 0;
  }
  uint64_t do_section_entsize(unsigned int) override { internal_unreachable(); }
  uint64_t do_section_address(unsigned int shndx) override {
    return check_shndx(shndx, "section_address") ? section_table_.section_address(shndx) : 0;
  }
  uint32_t do_section_type(unsigned int shndx) override {
    if (!check_shndx(shndx, "section_type")) return 0;
    return section_table_.section_type(shndx);
  }
  uint32_t do_section_link(unsigned int shndx) override {
    return check_shndx(shndx, "section_link") ? section_table_.section_link(shndx) : 0;
  }
  uint32_t do_section_info(unsigned int shndx) override {
    return check_shndx(shndx, "section_info") ? section_table_.section_info(shndx) : 0;
  }
  uint64_t do_section_addralign(unsigned int shndx) override {
    return check_shndx(shndx, "section_addralign") ? section_table_.section_addralign(shndx) : 0;
  }
  Xindex_table* do_initialize_xindex() override { internal_unreachable(); }
  void do_get_global_symbol_counts(const Global_symbol_table*, size_t*, size_t*) const override {
    internal_unreachable();
  }
  const std::vector<Global_symbol*>* do_get_global_symbols() const override { return nullptr; }
  // Read from the header at construction, so the answer does not depend on the header bytes, which
  // are a local array in make_object.
  unsigned int elf_file_type() const override { return e_type_; }
  uint32_t do_local_symbol_count() const override { internal_unreachable(); }
  uint32_t do_output_local_symbol_count() const override { internal_unreachable(); }
  void do_layout_deferred_sections(Output_layout*) override { internal_unreachable(); }
  void do_map_local_symbols(Local_symbol_names*) override { internal_unreachable(); }
  void do_list_local_names(Local_symbol_names*) override { internal_unreachable(); }
  void do_count_local_symbols(Strtab_pool<char>*, Strtab_pool<char>*) override { internal_unreachable(); }
  void do_settle_local_values(Local_settling*, Global_symbol_table*) override { internal_unreachable(); }
  unsigned int do_number_local_symbols(unsigned int, off_t) override { internal_unreachable(); }
  unsigned int symtab_index(unsigned int) const override { internal_unreachable(); }
  unsigned int dynsym_index(unsigned int) const override { internal_unreachable(); }
  void set_needs_output_dynsym_entry(unsigned int) override { internal_unreachable(); }
  uint64_t do_local_symbol_value(unsigned int, uint64_t) const override { internal_unreachable(); }
  bool do_local_is_tls(unsigned int) const override { internal_unreachable(); }
  unsigned int do_set_local_dynsym_indexes(unsigned int) override { internal_unreachable(); }
  unsigned int do_set_local_dynsym_offset(off_t) override { internal_unreachable(); }

 private:
  // A section index at or past the count is reported and the section read
  // as absent.
  bool check_shndx(unsigned int shndx, const char* query) {
    // Valid indexes run from 0 to shnum() - 1. With 12 sections, asking for the size of section 12
    // reports "section_size: bad shndx 12 >= 12".
    if (shndx < this->shnum()) return true;
    this->error(_("%s: bad shndx %u >= %u"), query, shndx, this->shnum());
    return false;
  }

  Elf_section_table<size, big_endian, Object> section_table_;
  // The value as it stands in the file header, possibly SHN_XINDEX, the ELF mark for an index too
  // large for the field and stored in section 0.
  uint32_t header_shstrndx_;
  unsigned int e_type_;
  // Stays false until read_section_headers finds a name section index within the count; until then
  // do_section_name gives empty names.
  bool names_usable_ = false;
};

template <int size, bool big_endian>
void Sized_relobj_dwo<size, big_endian>::read_section_headers() {
  // Both values come from the section table and not from the header fields, since ELF moves a
  // count or index too large for its field into section 0.
  uint32_t count = section_table_.shnum();
  uint32_t names_index = section_table_.shstrndx();
  this->set_shnum(count);
  // Both arrays need one entry per section. Nothing is laid out here, so they hold zero offsets
  // and null output sections.
  this->section_offsets_.assign(count, 0);
  this->output_sections_.assign(count, nullptr);
  // The section table checks an index escaped into section 0 itself.
  if (names_index >= count && header_shstrndx_ != elf::SHN_XINDEX)
    this->error(_("bad shstrndx: %u >= %u"), names_index, count);
  // Without sections there are no headers to view, and names_usable_ stays false.
  if (count == 0) return;
  // The count is widened before the multiplication: 67108864 headers of 64 bytes make 2^32, which
  // would wrap to 0 in 32 bits.
  const unsigned char* headers = this->view(static_cast<off_t>(section_table_.shoff()),
                                            static_cast<off_t>(uint64_t{count} * shdr_size), true, true);
  const char* names = nullptr;
  uint64_t names_size = 0;
  if (names_index < count) {
    elf::Shdr<size, big_endian> names_header(headers + uint64_t{names_index} * shdr_size);
    if (names_header.get_sh_type() != elf::SHT_STRTAB)
      this->error(_("section name section has wrong type: %u"), static_cast<unsigned int>(names_header.get_sh_type()));
    names_size = names_header.get_sh_size();
    // An empty name table is not viewed. The pointer then stays null, and an empty string with
    // size 0 is passed on below.
    if (names_size != 0)
      names = reinterpret_cast<const char*>(
          this->view(static_cast<off_t>(names_header.get_sh_offset()), static_cast<off_t>(names_size), false, true));
    names_usable_ = true;
  }
  // The table belongs to this function until set_compressed_sections receives it. An empty one is
  // deleted first, so an object without compressed sections has no table set.
  Compressed_section_table* table = build_compressed_section_table<size, big_endian>(
      headers, count, names != nullptr ? names : "", names_size, this, true);
  if (table != nullptr && table->empty()) {
    delete table;
    table = nullptr;
  }
  if (table != nullptr) this->set_compressed_sections(table);
}

// Sets *length before the index check, so that a bad index leaves it at 0. The section table
// supplies offset and size, and the bytes come from a view of the file; the caller's cache flag is
// passed to that view.
template <int size, bool big_endian>
const unsigned char* Sized_relobj_dwo<size, big_endian>::do_section_contents(unsigned int shndx, uint64_t* length,
                                                                             bool cache) {
  *length = 0;
  if (!check_shndx(shndx, "section_contents")) return empty_contents;
  auto [offset, bytes] = section_table_.section_contents(shndx);
  *length = bytes;
  // A section of size 0 never reaches view, whatever its offset says.
  if (bytes == 0) return empty_contents;
  return this->view(static_cast<off_t>(offset), static_cast<off_t>(bytes), true, cache);
}

// Builds the object for one combination of ELF class and byte order, and stores the header's
// machine in *machine. Wrong header sizes are reported through the object, which is why it is
// created before they are checked. The caller owns the result.
template <int size, bool big_endian>
Object* make_dwo_object(const char* name, Input_file* input_file, const unsigned char* ehdr, unsigned int* machine) {
  elf::Ehdr<size, big_endian> header(ehdr);
  *machine = header.get_e_machine();
  auto* object = new Sized_relobj_dwo<size, big_endian>(name, input_file, ehdr);
  // An ELF header takes 52 bytes in the 32-bit class and 64 in the 64-bit class, and a section
  // header 40 and 64. A 64-bit file that claims 40 is reported as "bad e_shentsize (40 != 64)".
  const int expected_ehsize = size == 32 ? 52 : 64;
  const int expected_shentsize = size == 32 ? 40 : 64;
  if (header.get_e_ehsize() != expected_ehsize)
    object->error(_("bad e_ehsize (%d != %d)"), static_cast<int>(header.get_e_ehsize()), expected_ehsize);
  if (header.get_e_shentsize() != expected_shentsize)
    object->error(_("bad e_shentsize (%d != %d)"), static_cast<int>(header.get_e_shentsize()), expected_shentsize);
  // Has to be done before the object is handed out: make_object sizes copied_sections_ by its
  // section count.
  object->read_section_headers();
  return object;
}

}  // namespace

const char* debug_section_suffix(const std::string& name) {
  if (name.compare(0, 7, ".debug_") == 0) return name.c_str() + 7;
  if (name.compare(0, 8, ".zdebug_") == 0) return name.c_str() + 8;
  return nullptr;
}

// Opens the file, checks its ELF identification and builds the matching reader. Call it once per
// input, since input_file_ and object_ are overwritten and the destructor deletes just the last
// pair. The returned object remains owned by this input.
Object* Split_dwarf_input::make_object(Package_writer* writer) {
  input_file_ = new Input_file(name_);
  int directory_index = 0;
  if (!input_file_->open(link_params->options(), nullptr, &directory_index, &package_task))
    report_fatal(_("%s: can't open"), name_);
  const unsigned char* ehdr;
  int bytes;
  if (!probe_elf_magic(input_file_, 0, &ehdr, &bytes)) report_fatal(_("%s: not an ELF object file"), name_);
  int size = 0;
  bool big_endian = false;
  char buffer[128];
  // Besides checking the identification bytes, this fills in size and big_endian, which select the
  // template instance below.
  if (const char* message = validate_elf_ident(ehdr, bytes, &size, &big_endian, buffer, sizeof buffer))
    report_fatal("%s: %s", name_, message);
  // The header view must outlive the object's first reads: copy it.
  unsigned char header[64];
  // The array has room for the larger ELF header, 64 bytes; a 32-bit one takes 52.
  memcpy(header, ehdr, static_cast<size_t>(bytes));
  unsigned int machine = 0;
  // Class and byte order are known only at run time but are template arguments of the reader, so
  // each of the four combinations is spelled out.
  if (size == 32)
    object_ = big_endian ? make_dwo_object<32, true>(name_, input_file_, header, &machine)
                         : make_dwo_object<32, false>(name_, input_file_, header, &machine);
  else
    object_ = big_endian ? make_dwo_object<64, true>(name_, input_file_, header, &machine)
                         : make_dwo_object<64, false>(name_, input_file_, header, &machine);
  // One empty place per section, which relies on the headers having been read already.
  copied_sections_.assign(object_->shnum(), Section_place{});
  // The writer may be null, for a caller that has no package to write; the target is then not
  // recorded.
  if (writer != nullptr) writer->record_target_info(name_, machine, size, big_endian);
  return object_;
}

// The object goes first because it reads through input_file_. The file is unlocked, if still
// locked, with the task that opened it, and only then deleted. A null input_file_ means there is
// no file to close.
Split_dwarf_input::~Split_dwarf_input() {
  delete object_;
  if (input_file_ != nullptr) {
    File_read& file = input_file_->file();
    if (file.is_locked()) file.unlock_file(&package_task);
    delete input_file_;
  }
}

}  // namespace quarry
