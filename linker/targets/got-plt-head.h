// The head of the GOT part that PLT entries jump through, as the System V
// back ends lay it out: word 0 holds the address of .dynamic (0 in a static
// program), words 1 and 2 are the dynamic linker's (its link map and its
// resolver); the PLT writes the slots after them. WORD is the ELF class's
// address size, BIG_ENDIAN its byte order.
#ifndef LINKER_TARGETS_GOT_PLT_HEAD_H
#define LINKER_TARGETS_GOT_PLT_HEAD_H

#include <cstdint>

#include "linker/base/errors.h"
#include "linker/output/layout.h"
#include "linker/output/output-data.h"
#include "linker/output/output-file.h"

namespace quarry {

template <unsigned int word, bool big_endian>
class Output_data_got_plt_head : public Output_section_data_build {
 public:
  static constexpr unsigned int reserved_bytes = 3 * word;

  explicit Output_data_got_plt_head(Output_layout* layout) : Output_section_data_build(word), layout_(layout) {}
  // An incremental update keeps the previous output's size.
  Output_data_got_plt_head(Output_layout* layout, uint64_t data_size)
      : Output_section_data_build(data_size, word), layout_(layout) {
    set_size_fixed();
  }

  void do_write(Output_image_file* output) override {
    internal_assert(data_size() >= reserved_bytes);
    // Only the reserved words are this object's: the PLT writes the others
    // from its own task, so the view covers no more.
    unsigned char* view = output->get_output_view(offset(), reserved_bytes);
    const Output_section* dynamic = layout_->dynamic_section();
    const uint64_t values[3] = {dynamic != nullptr ? dynamic->address() : 0, 0, 0};
    for (unsigned int i = 0; i < 3; ++i)
      for (unsigned int b = 0; b < word; ++b)
        view[i * word + b] = static_cast<unsigned char>(values[i] >> (8 * (big_endian ? word - 1 - b : b)));
  }
  void do_print_to_mapfile(Map_file_writer* map_file) const override {
    map_file->print_output_data_line(this, _("** GOT PLT"));
  }

 private:
  Output_layout* layout_;
};

}  // namespace quarry

#endif
