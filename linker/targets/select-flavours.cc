// The NaCl ABI note probe of the selectors with a NaCl flavour. It runs while
// an input is being recognised, before any object exists for it, so it reads
// the few header and note bytes it needs straight from the file, each range
// checked against the file's size first: a damaged input is just not a NaCl
// input.
#include "linker/targets/select-flavours.h"

#include <cstdint>

#include "linker/base/errors.h"
#include "linker/input/file-read.h"

namespace quarry {

namespace {

// Bytes [START, START + LENGTH) of the ELF file at OFFSET, or false when
// they lie outside the file.
bool read_bytes(File_read& file, off_t offset, uint64_t start, uint64_t length, void* buffer) {
  const uint64_t file_size = static_cast<uint64_t>(file.filesize());
  const uint64_t base = static_cast<uint64_t>(offset);
  if (base > file_size || start > file_size - base || length > file_size - base - start) return false;
  file.read_into(static_cast<off_t>(base + start), static_cast<off_t>(length), buffer);
  return true;
}

uint64_t read_word(const unsigned char* p, int width, bool big_endian) {
  uint64_t value = 0;
  for (int i = 0; i < width; ++i) {
    unsigned int shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
    value |= uint64_t{p[i]} << shift;
  }
  return value;
}

}  // namespace

bool input_has_nacl_note(Input_file* input_file, off_t offset, int size, bool big_endian,
                         const std::string& arch_name) {
  internal_assert(size == 32 || size == 64);
  File_read& file = input_file->file();
  const char* name = file.filename().c_str();
  const bool is64 = size == 64;
  const unsigned int ehdr_size = is64 ? 64 : 52;
  const unsigned int shdr_size = is64 ? 64 : 40;
  unsigned char ehdr[64];
  if (!read_bytes(file, offset, 0, ehdr_size, ehdr)) return false;
  auto half = [&](unsigned int at) { return static_cast<unsigned int>(read_word(ehdr + at, 2, big_endian)); };
  const uint64_t shoff = is64 ? read_word(ehdr + 40, 8, big_endian) : read_word(ehdr + 32, 4, big_endian);
  const unsigned int ehsize = half(is64 ? 52 : 40);
  const unsigned int shentsize = half(is64 ? 58 : 46);
  uint64_t shnum = half(is64 ? 60 : 48);
  if (ehsize != ehdr_size)
    report_error(_("%s: bad e_ehsize (%d != %d)"), name, static_cast<int>(ehsize), static_cast<int>(ehdr_size));
  if (shentsize != shdr_size)
    report_error(_("%s: bad e_shentsize (%d != %d)"), name, static_cast<int>(shentsize), static_cast<int>(shdr_size));
  if (shoff == 0) return false;

  // A count too large for e_shnum lives in section header 0's sh_size.
  unsigned char shdr[64];
  if (shnum == 0) {
    if (!read_bytes(file, offset, shoff, shdr_size, shdr)) return false;
    shnum = is64 ? read_word(shdr + 32, 8, big_endian) : read_word(shdr + 20, 4, big_endian);
  }

  // The note as the selector must find it: namesz 5, descsz the name's
  // length plus its NUL, type 1, "NaCl\0" padded to 8 bytes, then the
  // descriptor.
  const uint64_t arch_length = arch_name.size();
  const uint64_t minimum = 24 + (arch_length & ~uint64_t{3});
  const uint64_t note_length = 20 + arch_length + 1;
  std::string note(note_length, '\0');
  for (uint64_t i = 1; i < shnum; ++i) {
    if (!read_bytes(file, offset, shoff + i * shdr_size, shdr_size, shdr)) return false;
    if (read_word(shdr + 4, 4, big_endian) != elf::SHT_NOTE) continue;
    const uint64_t sh_offset = is64 ? read_word(shdr + 24, 8, big_endian) : read_word(shdr + 16, 4, big_endian);
    const uint64_t sh_size = is64 ? read_word(shdr + 32, 8, big_endian) : read_word(shdr + 20, 4, big_endian);
    if (sh_size < minimum) continue;
    // The size test lets a note whose descriptor is cut short by the
    // section's end through; such a note is not the one looked for.
    const uint64_t length = sh_size < note_length ? sh_size : note_length;
    if (!read_bytes(file, offset, sh_offset, length, note.data())) continue;
    const auto* p = reinterpret_cast<const unsigned char*>(note.data());
    if (length < note_length || read_word(p, 4, big_endian) != 5 ||
        read_word(p + 4, 4, big_endian) != arch_length + 1 || read_word(p + 8, 4, big_endian) != 1 ||
        std::memcmp(p + 12, "NaCl", 5) != 0 || std::memcmp(p + 20, arch_name.c_str(), arch_length + 1) != 0)
      continue;
    return true;
  }
  return false;
}

}  // namespace quarry
