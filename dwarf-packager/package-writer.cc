// The package file: a relocatable ELF file of the first input's class,
// byte order and machine that holds only non-allocated sections. Its layout,
// in file order: the ELF header, ".debug_info.dwo" (streamed while the
// inputs are read), the held sections in order of creation,
// ".debug_str.dwo", the two indexes at multiples of 8, ".shstrtab" and the
// section header table.
//
// The file is built as utility/output-file.h builds an output: in place of
// the file its name leads to once complete, never replacing a device, a
// FIFO or a file with other names.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dwarf-packager/package.h"
#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "utility/align.h"

namespace quarry {

namespace {

// The temporary package of a run that has not finished; removed when the
// process ends before its rename (a fatal error ends it through exit()).
std::string pending_package;

// Runs at exit. An empty name means that no package is pending, so a finished one is left alone.
void remove_pending_package() {
  if (!pending_package.empty()) unlink(pending_package.c_str());
}

// Stores the low WIDTH bytes of VALUE: 0x0102 in two bytes becomes 01 02 in big-endian order and
// 02 01 otherwise.
void put_word(unsigned char* p, unsigned int width, bool big_endian, uint64_t value) {
  for (unsigned int i = 0; i < width; ++i)
    p[i] = static_cast<unsigned char>(value >> (big_endian ? 8 * (width - 1 - i) : 8 * i));
}

// Index offsets and sizes are 32-bit fields.
constexpr uint64_t index_limit = uint64_t{1} << 32;

}  // namespace

// NAME is kept as a pointer and must outlive the writer. No file is created yet, since the room
// for the ELF header depends on the first input's class.
Package_writer::Package_writer(const char* name) : name_(name) { strings_.set_no_zero_null(); }

Package_writer::~Package_writer() = default;

// A class size of 0 marks a writer without a target, so the first call stores the values and later
// calls only compare with them.
void Package_writer::record_target_info(const char* input_name, unsigned int machine, int class_size, bool big_endian) {
  if (class_size_ != 0) {
    // Sections are copied byte for byte: an input of another kind would
    // land in the package unconverted.
    if (class_size != class_size_ || big_endian != big_endian_ || machine != machine_)
      report_fatal(_("%s: ELF class, byte order or machine differs from %s"), input_name, first_input_.c_str());
    return;
  }
  internal_assert(class_size == 32 || class_size == 64);
  machine_ = machine;
  class_size_ = class_size;
  big_endian_ = big_endian;
  first_input_ = input_name;
  // Room for the ELF header, which is written last. It must be set before open_output, which fills
  // that many bytes. It also keeps every section at a nonzero file offset, so that 0 can mean "not
  // placed yet".
  next_offset_ = class_size == 32 ? 52 : 64;
  open_output();
}

// The first call decides the kind, and both indexes are later built in that one version.
void Package_writer::note_dwarf_version(const char* input_name, Package_dwarf dwarf) {
  if (dwarf_ == package_dwarf_unknown) {
    dwarf_ = dwarf;
    return;
  }
  if (dwarf != dwarf_) report_fatal(_("%s: cannot mix DWARF 5 and earlier units in one package"), input_name);
}

void Package_writer::open_output() {
  static bool hook_registered = false;
  if (!hook_registered) {
    // Registered while the program runs, after pending_package was constructed, so the handler
    // runs before that string is destroyed. The static flag keeps a second writer from registering
    // it again.
    atexit(remove_pending_package);
    hook_registered = true;
  }
  if (int error = output_.open(name_)) report_fatal("%s: %s", name_, strerror(error));
  // From here on, a fatal error that ends in exit() removes the temporary file.
  pending_package = output_.temporary_name();
  unsigned char zeros[64] = {};
  if (fwrite(zeros, 1, next_offset_, output_.stream()) != next_offset_) report_fatal("%s: %s", name_, strerror(errno));
}

// The offset is handed out at once, long before finish_package lays the strings out, so the pool
// must not move a string once it is added. The extent checked includes the terminator: three
// characters at offset 10 end at 14.
uint64_t Package_writer::intern_string(const char* text, size_t length) {
  Strtab_key key;
  strings_.add_with_length(text, length, true, &key);
  strings_needed_ = true;
  uint64_t offset = static_cast<uint64_t>(strings_.get_offset_from_key(key));
  check_index_extent(".debug_str.dwo", offset + length + 1);
  return offset;
}

// END is counted from the start of the section, not of the file, and is one past its last byte.
void Package_writer::check_index_extent(const char* section_name, uint64_t end) const {
  if (end > index_limit) report_fatal(_("%s: section '%s' too large for the package index"), name_, section_name);
}

// Returns the section header index. Numbering starts at 1 because header 0 is the null one, so
// section N is sections_[N - 1]. The push may move the vector, so a reference to an element must
// be taken after this call. The name is kept as a pointer and must last until the headers are
// written.
unsigned int Package_writer::new_output_section(const char* section_name, uint64_t alignment) {
  Package_section section;
  section.name = section_name;
  section.alignment = alignment;
  sections_.push_back(std::move(section));
  return section_count_++;
}

unsigned int Package_writer::section_for(unsigned int id, uint64_t alignment) {
  internal_assert(id >= 1 && id < section_id_count);
  // 0 can mean "none yet" because no real section has that number. Sections thus appear in the
  // order of their first use.
  if (section_map_[id] == 0) {
    const char* section_name = get_dwarf_section_name(id);
    Strtab_key key;
    section_names_.add_with_length(section_name, strlen(section_name), false, &key);
    section_map_[id] = new_output_section(section_name, alignment);
  }
  return section_map_[id];
}

// Seeks on every call, since the ELF header is written after everything else. A zero length skips
// fwrite but still moves the stream. MESSAGE takes the package name, and SECTION_NAME as well when
// that is not null.
void Package_writer::write_at(uint64_t offset, const void* bytes, uint64_t length, const char* message,
                              const char* section_name) {
  internal_assert(output_.stream() != nullptr);
  if (fseeko(output_.stream(), static_cast<off_t>(offset), SEEK_SET) != 0 ||
      (length != 0 && fwrite(bytes, 1, length, output_.stream()) != length)) {
    if (section_name != nullptr)
      report_fatal(message, name_, section_name);
    else
      report_fatal(message, name_);
  }
}

// Returns the piece's offset within its section. For sect_info the extent runs from the section's
// start to the end of the latest piece, so nothing else may be written to the file between two
// such pieces.
uint64_t Package_writer::add_contribution(unsigned int id, const unsigned char* bytes, uint64_t length,
                                          uint64_t alignment) {
  if (id != sect_info) return add_contribution(id, std::vector<unsigned char>(bytes, bytes + length), alignment);
  Package_section& section = sections_[section_for(id, alignment) - 1];
  internal_assert(class_size_ != 0 && next_offset_ != 0);
  // The file position is what gets aligned. With the section at 64, next_offset_ at 75 and an
  // alignment of 4, the piece goes to 76 and the result is 12.
  uint64_t position = trove::align_to(next_offset_, alignment);
  if (section.file_offset == 0) section.file_offset = position;
  // Bytes already in the file cannot move, so a stricter alignment works only if the section's
  // start happens to meet it: a start of 64 accepts 8, a start of 52 does not.
  if (section.alignment < alignment) {
    if (section.file_offset % alignment != 0)
      report_fatal(_("%s: alignment (%d) for section '%s' cannot be honored"), name_, static_cast<int>(alignment),
                   section.name);
    section.alignment = alignment;
  }
  check_index_extent(section.name, position + length - section.file_offset);
  section.size = position + length - section.file_offset;
  write_at(position, bytes, length, _("%s: error writing section '%s'"), section.name);
  next_offset_ = position + length;
  return position - section.file_offset;
}

uint64_t Package_writer::add_contribution(unsigned int id, std::vector<unsigned char> bytes, uint64_t alignment) {
  if (id == sect_info) return add_contribution(id, bytes.data(), bytes.size(), alignment);
  Package_section& section = sections_[section_for(id, alignment) - 1];
  // A held section has no file position yet, so its alignment can still be raised freely;
  // finish_package places it by the final value.
  if (section.alignment < alignment) section.alignment = alignment;
  // Aligns to the strictest alignment seen so far, not just this piece's: after 5 bytes in a
  // section aligned to 4, even a byte-aligned piece starts at 8.
  uint64_t offset = trove::align_to(section.size, section.alignment);
  check_index_extent(section.name, offset + bytes.size());
  section.size = offset + bytes.size();
  section.contributions.push_back({offset, std::move(bytes)});
  return offset;
}

// Unlike section_for, this makes a new section on each call, even for a repeated name.
void Package_writer::write_whole_section(const char* section_name, const unsigned char* contents, uint64_t length,
                                         uint64_t alignment) {
  Strtab_key key;
  section_names_.add_with_length(section_name, strlen(section_name), false, &key);
  unsigned int index = new_output_section(section_name, alignment);
  Package_section& section = sections_[index - 1];
  uint64_t position = trove::align_to(next_offset_, alignment);
  // A nonzero file offset also tells finish_package that the section is already written.
  section.file_offset = position;
  section.size = length;
  write_at(position, contents, length, _("%s: error writing section '%s'"), section_name);
  next_offset_ = position + length;
}

void Package_writer::flush_contributions(Package_section* section) {
  for (Contribution& c : section->contributions) {
    write_at(section->file_offset + c.offset, c.bytes.data(), c.bytes.size(), _("%s: error writing section '%s'"),
             section->name);
    // Swapping with an empty vector releases the memory at once, where clear() would keep the
    // capacity; held data shrinks as it reaches the file.
    std::vector<unsigned char>().swap(c.bytes);
  }
}

// ---------------------------------------------------------------------------
// The index tables.

void Package_writer::enter_compile_unit(std::unique_ptr<Unit_row> row) {
  uint32_t slot;
  // The first row for a dwo id stays and the later one is dropped. This is a warning, so it does
  // not fail the run.
  if (cu_table_.find_slot(row->signature, &slot)) {
    report_warning(_("%s: duplicate entry for CU (dwo_id 0x%llx)"), name_,
                   static_cast<unsigned long long>(row->signature));
    return;
  }
  cu_table_.enter_set(slot, std::move(row));
}

// Remembers the probe's slot, so that enter_type_unit need not search again for the same
// signature.
bool Package_writer::find_type_unit(uint64_t signature) {
  last_type_signature_ = signature;
  have_last_type_ = true;
  return tu_table_.find_slot(signature, &last_type_slot_);
}

void Package_writer::enter_type_unit(std::unique_ptr<Unit_row> row) {
  uint32_t slot = last_type_slot_;
  // Probes again when the remembered slot belongs to another signature. The result is not looked
  // at, so the caller must already know that the signature is new.
  if (!have_last_type_ || row->signature != last_type_signature_) tu_table_.find_slot(row->signature, &slot);
  // Entering a row may grow the table and move its slots, so the remembered slot serves only once.
  have_last_type_ = false;
  tu_table_.enter_set(slot, std::move(row));
}

void Package_writer::write_index(const char* section_name, const Unit_index_table& table) {
  std::vector<unsigned char> image = build_index_image(table, big_endian_, dwarf_);
  write_whole_section(section_name, image.data(), image.size(), 8);
}

// ---------------------------------------------------------------------------
// Finishing.

void Package_writer::finish_package() {
  // The stream exists only after record_target_info, so at least one input must have been
  // recorded.
  internal_assert(output_.stream() != nullptr);
  for (Package_section& section : sections_) {
    // Skips sections already in the file, such as .debug_info.dwo. An empty section takes no space
    // but still gets its header below.
    if (section.file_offset != 0 || section.size == 0) continue;
    section.file_offset = trove::align_to(next_offset_, section.alignment);
    flush_contributions(&section);
    next_offset_ = section.file_offset + section.size;
  }
  if (strings_needed_) {
    strings_.assign_string_offsets();
    size_t size = static_cast<size_t>(strings_.get_strtab_size());
    std::vector<unsigned char> buffer(size);
    strings_.write_to_buffer(buffer.data(), size);
    write_whole_section(".debug_str.dwo", buffer.data(), size, 1);
  }
  write_index(".debug_cu_index", cu_table_);
  write_index(".debug_tu_index", tu_table_);

  // The name table takes the next free number and is not in sections_, so its header is written
  // apart, last. With five sections before it, section_count_ is 6, its index is 6 and the total
  // is 7.
  shstrndx_ = section_count_;
  const uint32_t total = section_count_ + 1;
  Strtab_key key;
  section_names_.add_with_length(".shstrtab", 9, false, &key);
  // Every section name must be in the pool by now, because write_shdr looks up the offsets fixed
  // here.
  section_names_.assign_string_offsets();
  size_t names_size = static_cast<size_t>(section_names_.get_strtab_size());
  std::vector<unsigned char> names(names_size);
  section_names_.write_to_buffer(names.data(), names_size);
  const uint64_t names_offset = next_offset_;
  write_at(names_offset, names.data(), names_size, _("%s: error writing section '.shstrtab'"), nullptr);
  next_offset_ = names_offset + names_size;

  shoff_ = trove::align_to(next_offset_, class_size_ == 32 ? 4 : 8);
  // The padding before the headers is written too, so that it reads as 0.
  static const unsigned char zeros[8] = {};
  // Even with no padding this call is needed: its seek leaves the stream at shoff_, where
  // write_shdr starts writing.
  write_at(next_offset_, zeros, shoff_ - next_offset_, _("%s: error writing section header table"), nullptr);
  // Counts past the ELF header's fields go into the null header.
  write_shdr(nullptr, 0, 0, total >= elf::SHN_LORESERVE ? total : 0, shstrndx_ >= elf::SHN_LORESERVE ? shstrndx_ : 0,
             0);
  // The headers must follow the order of sections_, since a section's number is its place in this
  // table.
  for (const Package_section& section : sections_)
    write_shdr(section.name, elf::SHT_PROGBITS, section.file_offset, section.size, 0, section.alignment);
  write_shdr(".shstrtab", elf::SHT_STRTAB, names_offset, names_size, 0, 1);
  // Comes after the whole header table, because it seeks back to the start of the file.
  write_ehdr();

  if (int error = output_.commit()) report_fatal("%s: %s", name_, strerror(error));
  // Cleared only after the commit succeeds; if it fails, the exit handler still has the name to
  // remove.
  pending_package.clear();
}

// Writes at the stream's current position without seeking, so the calls must follow one another
// with no other write between them. Fields not set here, such as flags and address, stay 0.
void Package_writer::write_shdr(const char* section_name, uint32_t type, uint64_t offset, uint64_t size, uint32_t link,
                                uint64_t alignment) {
  unsigned char header[64] = {};
  uint32_t name = section_name != nullptr ? static_cast<uint32_t>(section_names_.get_string_offset(section_name)) : 0;
  size_t length;
  if (class_size_ == 32) {
    length = 40;
    put_word(header + 0, 4, big_endian_, name);
    put_word(header + 4, 4, big_endian_, type);
    put_word(header + 16, 4, big_endian_, offset);
    put_word(header + 20, 4, big_endian_, size);
    put_word(header + 24, 4, big_endian_, link);
    put_word(header + 32, 4, big_endian_, alignment);
  } else if (class_size_ == 64) {
    length = 64;
    put_word(header + 0, 4, big_endian_, name);
    put_word(header + 4, 4, big_endian_, type);
    put_word(header + 24, 8, big_endian_, offset);
    put_word(header + 32, 8, big_endian_, size);
    put_word(header + 40, 4, big_endian_, link);
    put_word(header + 48, 8, big_endian_, alignment);
  } else {
    internal_unreachable();
  }
  if (fwrite(header, 1, length, output_.stream()) != length)
    report_fatal(_("%s: error writing section header table"), name_);
}

void Package_writer::write_ehdr() {
  unsigned char header[64] = {elf::ELFMAG0, elf::ELFMAG1, elf::ELFMAG2, elf::ELFMAG3};
  const uint32_t total = section_count_ + 1;
  // The two limits are tested separately: with a total of exactly 0xff00 the count moves to the
  // null header, while the name table's index, 0xfeff, still fits here.
  const uint16_t shnum = total >= elf::SHN_LORESERVE ? 0 : static_cast<uint16_t>(total);
  const uint16_t shstrndx =
      shstrndx_ >= elf::SHN_LORESERVE ? uint16_t{elf::SHN_XINDEX} : static_cast<uint16_t>(shstrndx_);
  header[elf::EI_DATA] = big_endian_ ? elf::ELFDATA2MSB : elf::ELFDATA2LSB;
  header[elf::EI_VERSION] = elf::EV_CURRENT;
  size_t length;
  if (class_size_ == 32) {
    length = 52;
    header[elf::EI_CLASS] = elf::ELFCLASS32;
    put_word(header + 16, 2, big_endian_, elf::ET_REL);
    put_word(header + 18, 2, big_endian_, machine_);
    put_word(header + 20, 4, big_endian_, elf::EV_CURRENT);
    put_word(header + 32, 4, big_endian_, shoff_);
    // The header's own size, then below it the size of one section header. The program header
    // fields stay 0, as the package has none.
    put_word(header + 40, 2, big_endian_, 52);
    put_word(header + 46, 2, big_endian_, 40);
    put_word(header + 48, 2, big_endian_, shnum);
    put_word(header + 50, 2, big_endian_, shstrndx);
  } else if (class_size_ == 64) {
    length = 64;
    header[elf::EI_CLASS] = elf::ELFCLASS64;
    put_word(header + 16, 2, big_endian_, elf::ET_REL);
    put_word(header + 18, 2, big_endian_, machine_);
    put_word(header + 20, 4, big_endian_, elf::EV_CURRENT);
    put_word(header + 40, 8, big_endian_, shoff_);
    put_word(header + 52, 2, big_endian_, 64);
    put_word(header + 58, 2, big_endian_, 64);
    put_word(header + 60, 2, big_endian_, shnum);
    put_word(header + 62, 2, big_endian_, shstrndx);
  } else {
    internal_unreachable();
  }
  // Replaces the zeros that open_output put at the start of the file.
  write_at(0, header, length, _("%s: error writing ELF header"), nullptr);
}

}  // namespace quarry
