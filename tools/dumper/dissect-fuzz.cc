// Fuzz entry of dissect: each input is written to a file and dumped with the
// displays that read the most of a file: all headers, symbols and
// relocations (-x), contents (-s), disassembly with line numbers (-d -l),
// every DWARF display (-W) and the stabs (-G). A fatal message ends the
// input, not the run.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/common/dwarf-display.h"
#include "tools/common/dwarf-switches.h"
#include "tools/object-file-common/object-file-common.h"
#include "tools/dumper/dumper.h"
#include "utility/xmalloc.h"

namespace {

struct Fatal_exit {};

[[noreturn]] void throw_instead_of_exiting() { throw Fatal_exit{}; }

std::string input_path;
int input_fd = -1;

bool set_up() {
  objfile_program_name = "dissect";
  zuk_init();
  set_default_zuk_target();
  xexit_set_cleanup(throw_instead_of_exiting);
  // The input lives in an anonymous file, opened by its descriptor's path:
  // a run that dies leaves nothing behind.
  input_fd = memfd_create("dissect-fuzz-input", 0);
  if (input_fd < 0) abort();
  input_path = "/proc/self/fd/" + std::to_string(input_fd);
  if (!freopen("/dev/null", "w", stdout)) abort();
  using dumper::settings;
  settings.archive_headers = settings.file_headers = settings.private_headers = settings.section_headers = true;
  settings.symbols = settings.relocations = settings.dynamic_symbols = settings.dynamic_relocations = true;
  settings.full_contents = settings.disassemble = settings.line_numbers = true;
  settings.dwarf = settings.stabs = true;
  select_all_debug_displays();
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = set_up();
  (void)ready;
  if (ftruncate(input_fd, 0) != 0) abort();
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(input_fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) abort();
    done += static_cast<size_t>(n);
  }
  Zuk_file* file = zuk_openr(input_path.c_str(), nullptr);
  if (!file) return 0;
  try {
    dumper::dump_archive_or_object(file, 0);
  } catch (const Fatal_exit&) {
    // The DWARF rows may still hold this file's sections.
    for (int kind = 0; kind < dwarf_kind_count; ++kind) release_debug_section(kind);
    release_dwarf_display_memory();
    dumper::object_symbols.symbols = {};
    dumper::object_symbols.dynamic = {};
    free(dumper::object_symbols.synthetic);
    dumper::object_symbols.synthetic = nullptr;
    dumper::object_symbols.synthetic_count = 0;
  }
  zuk_close(file);
  dumper::exit_status = 0;
  return 0;
}
