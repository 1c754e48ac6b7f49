// The section-header reader of every ELF input: the count and the name
// table index (escaped into section header 0 when they do not fit the ELF
// header), and checked access to each section's header fields and name.
#include <cstring>

#include "linker/base/errors.h"
#include "linker/input/relobj.h"

namespace quarry {

// The constructor only copies three raw ELF header fields, and the count and name-table index may
// still hold escape values. read_section_count() settles them on the first query, so building a
// table reads no section header.
template <int size, bool big_endian, typename File>
Elf_section_table<size, big_endian, File>::Elf_section_table(File* file, const unsigned char* ehdr) : file_(file) {
  elf::Ehdr<size, big_endian> header(ehdr);
  shoff_ = header.get_e_shoff();
  shnum_ = header.get_e_shnum();
  shstrndx_ = header.get_e_shstrndx();
}

template <int size, bool big_endian, typename File>
void Elf_section_table<size, big_endian, File>::read_section_count() {
  if (count_read_) return;
  // Set before the work, so a bad name-table index found below is reported once per table and not
  // again on each query.
  count_read_ = true;
  // Header 0 is needed only if the count is 0 or the index is SHN_XINDEX. A zero table offset
  // means there is no header 0 to read, so a count of 0 then stands.
  if ((shnum_ != 0 && shstrndx_ != elf::SHN_XINDEX) || shoff_ == 0) return;
  // The ELF standard's escape for files of 0xff00 sections or more: the
  // real numbers live in section header 0.
  const unsigned char* p = file_->view(shoff_, shdr_size, false, true);
  elf::Shdr<size, big_endian> shdr0(p);
  if (shnum_ == 0) {
    uint64_t count = shdr0.get_sh_size();
    // Clamped, since a plain cast of 0x100000002 would leave a count of 2.
    shnum_ = count > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(count);
  }
  if (shstrndx_ == elf::SHN_XINDEX) {
    // The count must be settled first, because the index is checked against it.
    shstrndx_ = shdr0.get_sh_link();
    if (shstrndx_ >= shnum_) {
      // Some writers shifted every large index by 0x100.
      if (shstrndx_ >= elf::SHN_LORESERVE + 0x100) {
        // With 0xff10 sections, a stored 0x1000a is out of range and becomes 0xff0a, which fits.
        shstrndx_ -= 0x100;
        large_index_offset_ = -0x100;
      }
      if (shstrndx_ >= shnum_) file_->error(_("bad shstrndx: %u >= %u"), shstrndx_, shnum_);
    }
  }
}

// Relies on the count being settled already, so callers run read_section_count() first. The checks
// only report; the offset is computed from the index either way.
template <int size, bool big_endian, typename File>
uint64_t Elf_section_table<size, big_endian, File>::section_header_offset(uint32_t shndx) {
  if (shnum_ == 0 && shoff_ != 0)
    file_->error(_("ELF file has not been initialized yet (internal error)"));
  else if (shndx >= shnum_)
    file_->error(_("section_header_offset: bad shndx %u >= %u"), shndx, shnum_);
  // Widened before multiplying: with 64-byte headers, index 0x4000000 lies 0x100000000 bytes in,
  // beyond 32 bits.
  return shoff_ + static_cast<uint64_t>(shndx) * shdr_size;
}

template <int size, bool big_endian, typename File>
const unsigned char* Elf_section_table<size, big_endian, File>::header_for(uint32_t shndx, const char* query) {
  read_section_count();
  if (shndx >= shnum_) {
    file_->error(_("%s: bad shndx %u >= %u"), query, shndx, shnum_);
    // The header past the table is not read: the caller gets zeros.
    section_header_offset(shndx);
    return nullptr;
  }
  return file_->view(section_header_offset(shndx), shdr_size, false, true);
}

namespace {
// The all-zero header a bad index reads as.
const unsigned char zero_header[64] = {};
}  // namespace

// Each query passes its own name to header_for() for the error message. After a bad index it
// decodes zero_header, whose 64 bytes cover the headers of both ELF classes, so the field reads as
// 0.
#define QUARRY_SECTION_QUERY(type, query, field)                           \
  template <int size, bool big_endian, typename File>                      \
  type Elf_section_table<size, big_endian, File>::query(uint32_t shndx) {  \
    const unsigned char* p = header_for(shndx, #query);                    \
    return elf::Shdr<size, big_endian>(p ? p : zero_header).get_##field(); \
  }
QUARRY_SECTION_QUERY(uint32_t, section_type, sh_type)
QUARRY_SECTION_QUERY(uint64_t, section_flags, sh_flags)
QUARRY_SECTION_QUERY(uint64_t, section_address, sh_addr)
QUARRY_SECTION_QUERY(uint64_t, section_size, sh_size)
QUARRY_SECTION_QUERY(uint32_t, section_link, sh_link)
QUARRY_SECTION_QUERY(uint32_t, section_info, sh_info)
QUARRY_SECTION_QUERY(uint64_t, section_addralign, sh_addralign)
#undef QUARRY_SECTION_QUERY

template <int size, bool big_endian, typename File>
std::pair<uint64_t, uint64_t> Elf_section_table<size, big_endian, File>::section_contents(uint32_t shndx) {
  const unsigned char* p = header_for(shndx, "section_contents");
  if (p == nullptr) return {0, 0};
  elf::Shdr<size, big_endian> shdr(p);
  return {shdr.get_sh_offset(), shdr.get_sh_size()};
}

template <int size, bool big_endian, typename File>
std::string Elf_section_table<size, big_endian, File>::read_section_name(uint32_t shndx) {
  read_section_count();
  if (shndx >= shnum_ || shstrndx_ >= shnum_) {
    // Called for its error report alone; the section's own index is blamed before the name
    // table's.
    section_header_offset(shndx >= shnum_ ? shndx : shstrndx_);
    return std::string();
  }
  elf::Shdr<size, big_endian> shdr(file_->view(section_header_offset(shndx), shdr_size, false, true));
  uint32_t sh_name = shdr.get_sh_name();
  elf::Shdr<size, big_endian> names(file_->view(section_header_offset(shstrndx_), shdr_size, false, true));
  uint64_t names_size = names.get_sh_size();
  // Also keeps the subtraction below from wrapping. An empty name table rejects even offset 0.
  if (sh_name >= names_size) {
    file_->error(_("bad section name offset for section %u: %u"), shndx, sh_name);
    return std::string();
  }
  const char* text = reinterpret_cast<const char*>(file_->view(names.get_sh_offset(), names_size, false, false));
  // The search stops at the table's end: offset 10 in a 16-byte table leaves 6 bytes to scan.
  const void* end = memchr(text + sh_name, '\0', names_size - sh_name);
  if (end == nullptr) {
    file_->error(_("missing null terminator for name of section %u"), shndx);
    return std::string();
  }
  return std::string(text + sh_name, static_cast<const char*>(end));
}

// With names at hand, the lookup is left to section_name() and its result dropped; otherwise the
// message is built here from sh_name.
void report_bad_section_name(Object* object, unsigned int shndx, uint32_t sh_name, bool have_names) {
  if (have_names)
    object->section_name(shndx);
  else
    object->error(_("bad section name offset for section %u: %lu"), shndx, static_cast<unsigned long>(sh_name));
}

// The member templates are defined in this source file, so another File type needs its own
// instantiation here to link.
template class Elf_section_table<32, false, Object>;
template class Elf_section_table<32, true, Object>;
template class Elf_section_table<64, false, Object>;
template class Elf_section_table<64, true, Object>;

}  // namespace quarry
