// Raw binary input (-b binary / --format=binary): the bytes of a file are
// not parsed but wrapped in a small ELF relocatable image, built in memory
// for the link's target, with the bytes as a writable .data section and
// three symbols _binary_<name>_start, _end and _size. The image is then the
// contents of the input's File_read, so recognition, layout and symbols
// treat it as an ordinary object.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/input/binary-input.h"
#include "linker/input/file-read.h"
#include "linker/symbols/string-pool.h"
#include "utility/align.h"

namespace quarry {

namespace {

// The symbol-name stem: "_binary_" and the file name with every byte that
// is not an ASCII letter or digit turned into '_' (each byte of a multi-byte
// character on its own, so the name stays a valid identifier).
std::string binary_symbol_stem(const std::string& file_name) {
  // Directory separators are mapped too: "d/in-1.bin" gives "_binary_d_in_1_bin". The explicit
  // ranges below do not depend on the locale. Paths that differ only in mapped bytes, such as
  // "a.b" and "a-b", share a stem.
  std::string stem = "_binary_";
  for (unsigned char c : file_name) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    stem += alnum ? static_cast<char>(c) : '_';
  }
  return stem;
}

}  // namespace

Binary_input_converter::Binary_input_converter(int machine, int size, bool big_endian, const std::string& file_name)
    : machine_(machine), size_(size), big_endian_(big_endian), file_name_(file_name) {}

// Frees an image that was never released; after release_image() the pointer is null and this does
// nothing.
Binary_input_converter::~Binary_input_converter() { free(image_); }

unsigned char* Binary_input_converter::release_image(off_t* image_size) {
  *image_size = image_size_;
  // Clearing both members leaves the converter empty, so the destructor cannot free a block the
  // caller now owns. A second call without another convert() returns null and size zero.
  image_size_ = 0;
  unsigned char* image = image_;
  image_ = nullptr;
  return image;
}

// Turns the run-time class and byte order into template arguments. A size other than 32 or 64 is
// an internal error, not a bad input.
bool Binary_input_converter::convert(const Task* task) {
  if (size_ == 32) {
    return big_endian_ ? sized_convert<32, true>(task) : sized_convert<32, false>(task);
  }
  if (size_ == 64) {
    return big_endian_ ? sized_convert<64, true>(task) : sized_convert<64, false>(task);
  }
  internal_unreachable();
}

// Writes one symbol record at *position and moves it to the next. An empty name stands for the
// null symbol, with name offset 0 and local binding; any other name must already be in the pool
// with its offset assigned.
template <int size, bool big_endian>
void Binary_input_converter::put_image_symbol(const std::string& name, const Strtab_pool<char>& pool, uint64_t value,
                                              uint64_t symbol_size, unsigned int shndx, unsigned char** position) {
  elf::Sym_write<size, big_endian> sym(*position);
  sym.put_st_name(name.empty() ? 0 : static_cast<uint32_t>(pool.get_offset(name)));
  sym.put_st_value(value);
  sym.put_st_size(symbol_size);
  unsigned int binding = name.empty() ? elf::STB_LOCAL : elf::STB_GLOBAL;
  sym.put_st_info(static_cast<unsigned char>((binding << 4) | elf::STT_NOTYPE));
  sym.put_st_other(0);
  sym.put_st_shndx(static_cast<uint16_t>(shndx));
  *position += elf::Sym<size, big_endian>::record_size;
}

// Works in two passes: first every offset and size is computed, then the image is allocated once
// and filled front to back through p. The write order must therefore match the offset order.
template <int size, bool big_endian>
bool Binary_input_converter::sized_convert(const Task* task) {
  File_read file;
  if (!file.open(task, file_name_)) {
    report_error(_("cannot open %s: %s:"), file_name_.c_str(), strerror(errno));
    return false;
  }
  const uint64_t data_size = static_cast<uint64_t>(file.filesize());
  // An empty file is not mapped; contents stays null and the copy below is skipped.
  const unsigned char* contents = data_size == 0 ? nullptr : file.map_range(0, 0, file.filesize(), false, false);

  const std::string stem = binary_symbol_stem(file_name_);
  const std::string start_name = stem + "_start";
  const std::string end_name = stem + "_end";
  const std::string size_name = stem + "_size";
  Strtab_pool<char> strtab;
  for (const std::string* name : {&start_name, &end_name, &size_name}) strtab.add(*name, true, nullptr);
  // Every name is added before this point, because the table sizes and the name offsets used below
  // are read from the finished pools.
  strtab.assign_string_offsets();
  Strtab_pool<char> shstrtab;
  for (const char* name : {".data", ".symtab", ".strtab", ".shstrtab"}) shstrtab.add_c_string(name, false, nullptr);
  shstrtab.assign_string_offsets();

  constexpr uint64_t ehdr_size = elf::Elf_sizes<size>::ehdr_size;
  constexpr uint64_t shdr_size = elf::Elf_sizes<size>::shdr_size;
  constexpr uint64_t sym_size = elf::Elf_sizes<size>::sym_size;
  constexpr uint64_t align = size / 8;
  // Five bytes become eight in either class. The headers end at 252 or 384, already multiples of 4
  // and 8, so padding the data is enough to align the symbol table.
  const uint64_t padded = trove::align_to(data_size, align);
  const uint64_t data_offset = ehdr_size + 5 * shdr_size;
  const uint64_t symtab_offset = data_offset + padded;
  const uint64_t symtab_size = 4 * sym_size;
  const uint64_t strtab_offset = symtab_offset + symtab_size;
  const uint64_t strtab_size = static_cast<uint64_t>(strtab.get_strtab_size());
  const uint64_t shstrtab_offset = strtab_offset + strtab_size;
  const uint64_t shstrtab_size = static_cast<uint64_t>(shstrtab.get_strtab_size());
  const uint64_t total = shstrtab_offset + shstrtab_size;

  // Drops the image of an earlier convert() call that was not released.
  free(image_);
  // Zeroed memory is relied on: the null section header, the rest of the identification bytes and
  // the padding are never written.
  image_ = static_cast<unsigned char*>(calloc(1, total));
  if (image_ == nullptr) report_out_of_memory();
  image_size_ = static_cast<off_t>(total);

  unsigned char* p = image_;
  p[elf::EI_MAG0] = elf::ELFMAG0;
  p[elf::EI_MAG1] = elf::ELFMAG1;
  p[elf::EI_MAG2] = elf::ELFMAG2;
  p[elf::EI_MAG3] = elf::ELFMAG3;
  p[elf::EI_CLASS] = size == 32 ? elf::ELFCLASS32 : elf::ELFCLASS64;
  p[elf::EI_DATA] = big_endian ? elf::ELFDATA2MSB : elf::ELFDATA2LSB;
  p[elf::EI_VERSION] = elf::EV_CURRENT;
  elf::Ehdr_write<size, big_endian> ehdr(p);
  ehdr.put_e_type(elf::ET_REL);
  ehdr.put_e_machine(static_cast<uint16_t>(machine_));
  ehdr.put_e_version(elf::EV_CURRENT);
  ehdr.put_e_entry(0);
  ehdr.put_e_phoff(0);
  ehdr.put_e_shoff(ehdr_size);
  ehdr.put_e_flags(0);
  ehdr.put_e_ehsize(static_cast<uint16_t>(ehdr_size));
  ehdr.put_e_phentsize(0);
  ehdr.put_e_phnum(0);
  ehdr.put_e_shentsize(static_cast<uint16_t>(shdr_size));
  // Five counts the null section, and index 4 below is .shstrtab; both depend on the put_section
  // calls that follow.
  ehdr.put_e_shnum(5);
  ehdr.put_e_shstrndx(4);
  p += ehdr_size;

  // Section 0 stays zero.
  p += shdr_size;
  // Fills the header at p and steps to the next one, so the order of the calls fixes the section
  // indices: .data 1, .symtab 2, .strtab 3, .shstrtab 4. The links and symbols below use these
  // numbers.
  auto put_section = [&](const char* name, uint32_t type, uint64_t flags, uint64_t offset, uint64_t section_size,
                         uint32_t link, uint32_t info, uint64_t alignment, uint64_t entsize) {
    elf::Shdr_write<size, big_endian> shdr(p);
    shdr.put_sh_name(static_cast<uint32_t>(shstrtab.get_offset(std::string(name))));
    shdr.put_sh_type(type);
    shdr.put_sh_flags(flags);
    shdr.put_sh_addr(0);
    shdr.put_sh_offset(offset);
    shdr.put_sh_size(section_size);
    shdr.put_sh_link(link);
    shdr.put_sh_info(info);
    shdr.put_sh_addralign(alignment);
    shdr.put_sh_entsize(entsize);
    p += shdr_size;
  };
  // The section is the file's bytes alone: the padding that keeps the
  // symbol table aligned lies outside it.
  put_section(".data", elf::SHT_PROGBITS, elf::SHF_WRITE | elf::SHF_ALLOC, data_offset, data_size, 0, 0, 1, 0);
  // Link 3 names .strtab. Info 1 is the index of the first non-local symbol, as only the null
  // symbol is local.
  put_section(".symtab", elf::SHT_SYMTAB, 0, symtab_offset, symtab_size, 3, 1, align, sym_size);
  put_section(".strtab", elf::SHT_STRTAB, 0, strtab_offset, strtab_size, 0, 0, 1, 0);
  put_section(".shstrtab", elf::SHT_STRTAB, 0, shstrtab_offset, shstrtab_size, 0, 0, 1, 0);

  if (data_size != 0) memcpy(p, contents, data_size);
  // Advances by the padded length, not data_size, to land on symtab_offset.
  p += padded;

  const std::string none;
  // ELF reserves symbol 0 as the null entry, so it comes first and the three real symbols follow.
  put_image_symbol<size, big_endian>(none, strtab, 0, 0, 0, &p);
  put_image_symbol<size, big_endian>(start_name, strtab, 0, data_size, 1, &p);
  put_image_symbol<size, big_endian>(end_name, strtab, data_size, 0, 1, &p);
  // For a five-byte file, _end and _size both hold 5, but _end is relative to section 1 and moves
  // with .data, while _size is absolute and stays 5 wherever the data is placed.
  put_image_symbol<size, big_endian>(size_name, strtab, data_size, 0, elf::SHN_ABS, &p);

  strtab.write_to_buffer(p, strtab_size);
  p += strtab_size;
  shstrtab.write_to_buffer(p, shstrtab_size);
  p += shstrtab_size;
  // Catches a write pass that has drifted from the computed layout.
  internal_assert(static_cast<uint64_t>(p - image_) == total);

  // The file stays locked until here because contents points into its mapping; the image now holds
  // its own copy.
  file.unlock_file(task);
  return true;
}

// Builds the image for the link's target and gives it to the input's File_read under the original
// path. When conversion fails it returns false and leaves input_file untouched.
bool open_binary_input(const Task* task, Input_file* input_file, const std::string& path) {
  // Must come before target() is read, since the image's machine, class and byte order are taken
  // from it.
  parameters_force_valid_target();
  const Target& target = link_params->target();
  Binary_input_converter converter(target.machine_code(), target.get_size(), target.is_big_endian(), path);
  if (!converter.convert(task)) return false;
  off_t image_size;
  // Ownership leaves the converter here, so its destructor will not free the bytes passed to
  // open_owned.
  unsigned char* image = converter.release_image(&image_size);
  return input_file->file().open_owned(task, path, image, image_size);
}

}  // namespace quarry
