// Placeholder for the parts of the output layout not built yet: each ends
// the link with an internal error naming the missing service. Delete this
// file and its line in CMakeLists.txt when the real code arrives.
#include "linker/base/stand-in.h"
#include "linker/output/layout.h"
#include "linker/relocs/group-data.h"

namespace quarry {

void apply_plugin_section_order(Output_layout*) { QUARRY_MISSING("apply_plugin_section_order"); }
void Map_file_writer::print_common_symbol_allocation(const Global_symbol*, uint64_t) {
  QUARRY_MISSING("print_common_symbol_allocation");
}
template <int size, bool big_endian>
void Output_layout::layout_group(Global_symbol_table*, Sized_relobj_file<size, big_endian>*,
                                 unsigned int, const char*, const char*, const unsigned char*,
                                 uint32_t, std::vector<unsigned int>*) {
  QUARRY_MISSING("layout_group");
}
template void Output_layout::layout_group<32, false>(Global_symbol_table*,
                                                     Sized_relobj_file<32, false>*, unsigned int,
                                                     const char*, const char*,
                                                     const unsigned char*, uint32_t,
                                                     std::vector<unsigned int>*);
template void Output_layout::layout_group<32, true>(Global_symbol_table*,
                                                    Sized_relobj_file<32, true>*, unsigned int,
                                                    const char*, const char*, const unsigned char*,
                                                    uint32_t, std::vector<unsigned int>*);
template void Output_layout::layout_group<64, false>(Global_symbol_table*,
                                                     Sized_relobj_file<64, false>*, unsigned int,
                                                     const char*, const char*,
                                                     const unsigned char*, uint32_t,
                                                     std::vector<unsigned int>*);
template void Output_layout::layout_group<64, true>(Global_symbol_table*,
                                                    Sized_relobj_file<64, true>*, unsigned int,
                                                    const char*, const char*, const unsigned char*,
                                                    uint32_t, std::vector<unsigned int>*);
void report_include_archive_member(Map_file_writer*, const std::string&, const Global_symbol*,
                                   const char*) {
  QUARRY_MISSING("report_include_archive_member");
}
template <int size, bool big_endian>
void Output_data_group<size, big_endian>::do_write(Output_image_file*) {
  QUARRY_MISSING("Output_data_group::do_write");
}
template <int size, bool big_endian>
void Output_data_group<size, big_endian>::do_print_to_mapfile(Map_file_writer*) const {
  QUARRY_MISSING("Output_data_group::do_print_to_mapfile");
}
template class Output_data_group<32, false>;
template class Output_data_group<32, true>;
template class Output_data_group<64, false>;
template class Output_data_group<64, true>;

}  // namespace quarry
