// The map file of -Map: opened before the link starts and closed after the
// last report has been written to it.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "linker/base/errors.h"
#include "linker/output/layout.h"

namespace quarry {

Map_file_writer::Map_file_writer() {}
Map_file_writer::~Map_file_writer() { close(); }
bool Map_file_writer::open(const char* file_name) {
  if (strcmp(file_name, "-") == 0) {
    file_ = stdout;
    return true;
  }
  file_ = fopen(file_name, "w");
  if (file_ == nullptr) {
    report_error(_("cannot open map file %s: %s"), file_name, strerror(errno));
    return false;
  }
  return true;
}
// One line per linker-made contents: name, address and size.
void Map_file_writer::print_output_data_line(const Output_data* data, const char* name) {
  if (file_ == nullptr) return;
  unsigned long long address = data->address_is_set() ? data->address() : 0;
  unsigned long long size = data->size_is_final() ? data->data_size() : data->current_data_size();
  fprintf(file_, "%-16s 0x%08llx 0x%llx\n", name, address, size);
}

void Map_file_writer::close() {
  if (file_ == nullptr) return;
  if (file_ != stdout && fclose(file_) != 0)
    report_error(_("cannot close map file: %s"), strerror(errno));
  file_ = nullptr;
}

}  // namespace quarry
