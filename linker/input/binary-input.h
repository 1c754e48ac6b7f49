// The converter that wraps a raw binary input in an ELF relocatable image
// (see binary-input.cc); open_binary_input in file-read.h is its user.
#ifndef LINKER_INPUT_BINARY_INPUT_H
#define LINKER_INPUT_BINARY_INPUT_H

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace quarry {

class Task;
template <typename Char>
class Strtab_pool;

class Binary_input_converter {
 public:
  // The image takes the target's MACHINE, class SIZE and byte order;
  // FILE_NAME is the path the input was found under.
  Binary_input_converter(int machine, int size, bool big_endian, const std::string& file_name);
  ~Binary_input_converter();
  Binary_input_converter(const Binary_input_converter&) = delete;
  Binary_input_converter& operator=(const Binary_input_converter&) = delete;

  // Reads the file and builds the image; false after "cannot open" when the
  // file cannot be read.
  bool convert(const Task* task);
  // The image (from malloc) and its size; the caller owns it afterwards.
  unsigned char* release_image(off_t* image_size);

 private:
  template <int size, bool big_endian>
  bool sized_convert(const Task* task);
  template <int size, bool big_endian>
  static void put_image_symbol(const std::string& name, const Strtab_pool<char>& pool, uint64_t value,
                               uint64_t symbol_size, unsigned int shndx, unsigned char** position);

  int machine_;
  int size_;
  bool big_endian_;
  std::string file_name_;
  unsigned char* image_ = nullptr;
  off_t image_size_ = 0;
};

}  // namespace quarry

#endif
