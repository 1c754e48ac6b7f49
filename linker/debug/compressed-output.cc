// Output_compressed_section: which debug sections --compress-debug-sections
// takes, the compression once the section's size is known (a section too
// large for zlib's 32-bit counts stays uncompressed), and the write of the
// header and the compressed bytes.
#include "linker/debug/compressed-output.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "linker/base/elf.h"
#include "linker/base/errors.h"
#include "linker/base/parameters.h"
#include "linker/base/target.h"
#include "linker/options/options.h"
#include "linker/output/output-file.h"

namespace quarry {

namespace {

// Stores the low WIDTH bytes of VALUE one at a time, so neither the host's byte order nor the
// alignment of P matters. 0x1234 in 4 bytes becomes 00 00 12 34 big-endian and 34 12 00 00
// little-endian.
void put(unsigned char* p, uint64_t value, unsigned int width, bool big_endian) {
  for (unsigned int i = 0; i < width; ++i) {
    unsigned int shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
    p[i] = static_cast<unsigned char>(value >> shift);
  }
}

}  // namespace

// The six-character prefix test takes ".debug_info" and ".debug_line" alike. Allocated sections
// are part of the memory image, so they stay as they are whatever their name.
bool is_compressed_debug_output(const General_options& options, const char* name, uint64_t flags) {
  return (flags & elf::SHF_ALLOC) == 0 && strncmp(name, ".debug", 6) == 0 &&
         strcmp(options.compress_debug_sections(), "none") != 0;
}

Output_compressed_section::Output_compressed_section(const General_options* options, const char* name, uint32_t type,
                                                     uint64_t flags)
    : Output_section(name, type, flags), options_(options) {
  set_requires_postprocessing();
  set_after_input_sections();
}

Output_compressed_section::~Output_compressed_section() { delete[] compressed_; }

void Output_compressed_section::set_final_data_size() {
  internal_assert(postprocessing_buffer() != nullptr);
  uint64_t size = current_data_size();
  // The buffer must be filled before compress2 reads it; do_write also takes its bytes from there
  // when compression is given up.
  write_to_postprocessing_buffer();

  const char* style = options_->compress_debug_sections();
  bool old_form = strcmp(style, "zlib-gnu") == 0;
  int target_size = link_params->target().get_size();
  bool big_endian = link_params->target().is_big_endian();
  uint64_t header_size;
  if (old_form)
    header_size = 12;
  else if (target_size == 32)
    header_size = 12;
  else if (target_size == 64)
    header_size = 24;
  else
    internal_unreachable();

  // zlib counts bytes in 32 bits: larger sections stay uncompressed.
  uint64_t room = size + size / 1000 + 128;
  // Level 9 is zlib's smallest output and level 1 its fastest.
  int level = options_->optimize() >= 1 ? 9 : 1;
  int result = Z_BUF_ERROR;
  uLongf compressed_length = 0;
  // ROOM allows for data that does not shrink: 1,000,000 bytes get 1,001,128. Above 32 bits the
  // call is skipped and RESULT keeps Z_BUF_ERROR, which leads to the uncompressed path.
  if (room <= 0xffffffffu) {
    compressed_ = new unsigned char[header_size + room];
    compressed_length = static_cast<uLongf>(room);
    // COMPRESSED_LENGTH goes in as the space available and comes back as the bytes produced.
    result = compress2(compressed_ + header_size, &compressed_length, postprocessing_buffer(), static_cast<uLong>(size),
                       level);
  }
  if (result != Z_OK) {
    delete[] compressed_;
    // A null compressed_ is what makes do_write copy the plain contents; name and flags are still
    // untouched here.
    compressed_ = nullptr;
    report_warning(_("not compressing section data: zlib error"));
    set_data_size(size);
    return;
  }

  unsigned char* header = compressed_;
  if (old_form) {
    memcpy(header, "ZLIB", 4);
    // This form stores the size in 8 big-endian bytes for every target, hence 4 + 8 = 12.
    put(header + 4, size, 8, true);
    internal_assert((flags() & elf::SHF_ALLOC) == 0 && !size_is_final());
    // ".debug_info" becomes ".zdebug_info". The string is a member so that the characters passed
    // to set_name outlive this call.
    new_name_ = std::string(".z") + (name() + 1);
    set_name(new_name_.c_str());
  } else if (target_size == 32) {
    put(header, elf::ELFCOMPRESS_ZLIB, 4, big_endian);
    put(header + 4, size & 0xffffffffu, 4, big_endian);
    put(header + 8, addralign(), 4, big_endian);
    set_flags(flags() | elf::SHF_COMPRESSED);
  } else {
    // The 64-bit header is type, a reserved word, size and alignment: 4 + 4 + 8 + 8 = 24 bytes.
    put(header, elf::ELFCOMPRESS_ZLIB, 4, big_endian);
    put(header + 4, 0, 4, big_endian);
    put(header + 8, size, 8, big_endian);
    put(header + 16, addralign(), 8, big_endian);
    set_flags(flags() | elf::SHF_COMPRESSED);
  }
  set_data_size(header_size + compressed_length);
}

void Output_compressed_section::do_write(Output_image_file* file) {
  internal_assert(offset_is_set() && size_is_final());
  int64_t off = offset();
  int64_t size = static_cast<int64_t>(data_size());
  // Comparing OFF with the difference avoids a sum that could overflow.
  internal_assert(off >= 0 && size <= file->size() && off <= file->size() - size);
  if (size == 0) return;
  unsigned char* view = file->get_output_view(off, size);
  memcpy(view, compressed_ != nullptr ? compressed_ : postprocessing_buffer(), static_cast<size_t>(size));
}

}  // namespace quarry
