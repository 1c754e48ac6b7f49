// Debug sections of the output compressed with zlib under
// --compress-debug-sections: with the ELF compression header ("zlib",
// "zlib-gabi"; the section gains SHF_COMPRESSED) or in the older form whose
// bytes begin with "ZLIB" and whose name becomes ".zdebug..." ("zlib-gnu").
#ifndef LINKER_DEBUG_COMPRESSED_OUTPUT_H
#define LINKER_DEBUG_COMPRESSED_OUTPUT_H

#include <cstdint>
#include <string>

#include "linker/output/output-data.h"

namespace quarry {

class General_options;

class Output_compressed_section : public Output_section {
 public:
  Output_compressed_section(const General_options* options, const char* name, uint32_t type, uint64_t flags);
  ~Output_compressed_section() override;

  // Compresses the relocated contents and fixes the size (and, for the
  // older form, the name); a compression failure leaves them uncompressed.
  void set_final_data_size() override;
  void do_write(Output_image_file* file) override;

 private:
  const General_options* options_;
  unsigned char* compressed_ = nullptr;
  std::string new_name_;
};

// Whether an output section of NAME and FLAGS is compressed in this link.
bool is_compressed_debug_output(const General_options& options, const char* name, uint64_t flags);

}  // namespace quarry

#endif
