// Fuzz entry of the COFF, IEEE-695 and a.out readers: each input is opened
// through the object-file library (which recognises the format) and its
// debugging model loaded and printed, so that the COFF symbol reader, the
// a.out stab symbols and the IEEE records are all reached from the bytes.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/object-files/object-files.h"
#include "tools/debug-info/debug-load.h"
#include "tools/debug-info/debug-model.h"
#include "tools/debug-info/debug-printer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input lives in an anonymous file: a run that dies leaves nothing.
  static int fd = memfd_create("formats-fuzz-input", 0);
  static FILE* sink = fopen("/dev/null", "w");
  if (fd < 0 || !sink) abort();
  if (ftruncate(fd, 0) != 0) abort();
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) abort();
    done += static_cast<size_t>(n);
  }
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  Zuk_file* file = zuk_openr(path.c_str(), nullptr);
  if (!file) return 0;
  if (zuk_check_format(file, zuk_object)) {
    long bound = zuk_get_symtab_upper_bound(file);
    std::vector<Zuk_symbol*> symbols(bound > 0 ? size_t(bound) / sizeof(Zuk_symbol*) : 1);
    long count = bound > 0 ? zuk_canonicalize_symtab(file, symbols.data()) : 0;
    if (count < 0) count = 0;
    // Sections without contents may claim any size, as an ELF NOBITS
    // section may; only stored bytes are read, as dissect reads them.
    for (unsigned i = 0; i < file->section_count; ++i) {
      if (!(file->sections[i].flags & ZUK_SEC_HAS_CONTENTS)) continue;
      unsigned char* bytes = nullptr;
      if (zuk_malloc_and_get_section(file, &file->sections[i], &bytes)) free(bytes);
    }
    if (dumper::debug_info_model* model = dumper::load_debug_model(file, symbols.data(), count, true)) {
      dumper::print_debug_model(sink, model, file, symbols.data(), nullptr, false);
      dumper::debug_free_model(model);
    }
  }
  zuk_close(file);
  return 0;
}
