// Fuzz entry of the IEEE debugging reader: each input is read as the bytes
// of a ".debug" section of an object with two sections. The reader's
// complaints go to standard error with the fuzzer's own reports; run with
// -close_fd_mask=2 to silence both.
#include <cstdint>
#include <cstdio>

#include "tools/debug-info/debug-model.h"
#include "tools/debug-info/ieee-reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Zuk_section sections[2] = {};
  sections[0].index = 1;
  sections[0].vma = 0x1000;
  sections[1].index = 2;
  sections[1].vma = 0x8000;
  dumper::ieee_object object;
  object.filename = "fuzz.o";
  object.arch = zuk_arch_m68k;
  object.sections = sections;
  object.section_count = 2;
  dumper::debug_info_model* model = dumper::debug_create_model();
  dumper::ieee_read_debug_info(model, object, data, size);
  dumper::debug_free_model(model);
  return 0;
}
