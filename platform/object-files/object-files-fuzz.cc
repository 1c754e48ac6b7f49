// Fuzz entry over the object-file library: each input is opened as a file
// (object, core or archive, members too) and every reading operation that
// dissect and symlist make is run on it: sections and their contents,
// relocated contents, symbols of both tables with their classes and
// versions, synthetic symbols, relocations, line lookups and inliners.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/object-files/object-files.h"

namespace {

// Decompression is asked for before anything else, so that the sizes and contents read below are
// those of the expanded sections. The static symbol table stays in scope to the end, because the
// section loop hands it to the relocation reader.
void exercise(Zuk_file* file) {
  zuk_request_decompression(file);
  long bound = zuk_get_symtab_upper_bound(file);
  std::vector<Zuk_symbol*> symbols;
  if (bound > 0) {
    // The bound is in bytes, while the table holds pointers, so 80 bytes make ten slots on a
    // 64-bit host.
    symbols.resize(size_t(bound) / sizeof(Zuk_symbol*));
    long n = zuk_canonicalize_symtab(file, symbols.data());
    for (long i = 0; i < n; ++i) {
      Zuk_symbol_info info;
      zuk_get_symbol_info(file, symbols[i], &info);
      bool hidden;
      zuk_get_symbol_version_string(file, symbols[i], false, &hidden);
      const char* name;
      unsigned line;
      zuk_find_line(file, symbols.data(), symbols[i], &name, &line);
    }
  }
  long dynamic_bound = zuk_get_dynamic_symtab_upper_bound(file);
  std::vector<Zuk_symbol*> dynamic;
  if (dynamic_bound > 0) {
    dynamic.resize(size_t(dynamic_bound) / sizeof(Zuk_symbol*));
    long n = zuk_canonicalize_dynamic_symtab(file, dynamic.data());
    for (long i = 0; i < n; ++i) {
      bool hidden;
      zuk_get_symbol_version_string(file, dynamic[i], true, &hidden);
    }
    Zuk_symbol* synthetic = nullptr;
    // No static symbols are passed, only the dynamic ones. The pointer starts as null, so the free
    // below does nothing if no block was made.
    zuk_get_synthetic_symtab(file, 0, nullptr, n, dynamic.data(), &synthetic);
    free(synthetic);
    long rb = zuk_get_dynamic_reloc_upper_bound(file);
    if (rb > 0) {
      std::vector<Zuk_reloc*> relocs(size_t(rb) / sizeof(Zuk_reloc*));
      zuk_canonicalize_dynamic_reloc(file, relocs.data(), dynamic.data());
    }
  }
  for (unsigned i = 0; i < file->section_count; ++i) {
    Zuk_section* s = &file->sections[i];
    unsigned char* data = nullptr;
    // The size is whatever the input's header claims, so a tiny input could ask for gigabytes.
    // Sections of 64 MiB or more are skipped, here and for the relocated contents.
    if (s->size < (64u << 20) && zuk_malloc_and_get_section(file, s, &data)) free(data);
    long rb = zuk_get_reloc_upper_bound(file, s);
    if (rb > 0) {
      std::vector<Zuk_reloc*> relocs(size_t(rb) / sizeof(Zuk_reloc*));
      zuk_canonicalize_reloc(file, s, relocs.data(), symbols.empty() ? nullptr : symbols.data());
    }
    if (s->size < (64u << 20)) free(zuk_simple_get_relocated_section_contents(file, s, nullptr, nullptr));
    const char* name;
    const char* function;
    unsigned line;
    // The inliner walk continues from the place this lookup found, so it runs only after a hit and
    // with no other lookup between.
    if (zuk_find_nearest_line(file, nullptr, s, 0, &name, &function, &line))
      while (zuk_find_inliner_info(file, &name, &function, &line)) {
      }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("object-files-fuzz", 0);
  if (fd < 0) return 0;
  // An empty input skips the write and is still opened, as a file of no bytes.
  if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  // Opening the descriptor through this path gives a fresh file offset at zero, although the write
  // has moved the offset of fd to the end.
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (Zuk_file* file = zuk_openr(path.c_str(), nullptr)) {
    if (zuk_check_format(file, zuk_archive)) {
      Zuk_map_entry* entry;
      for (zuk_map_index i = zuk_get_next_mapent(file, zuk_no_more_symbols, &entry); i != zuk_no_more_symbols;
           i = zuk_get_next_mapent(file, i, &entry))
        if (Zuk_file* member = zuk_get_elt_at_index(file, i))
          if (zuk_check_format(member, zuk_object)) exercise(member);
      Zuk_file* previous = nullptr;
      // At most 64 members are walked, which bounds the time one input can take.
      for (int n = 0; n < 64; ++n) {
        Zuk_file* member = zuk_openr_next_archived_file(file, previous);
        // The earlier member is closed only now, since the call above needed it to find the next
        // one.
        if (previous) zuk_close(previous);
        previous = nullptr;
        if (!member) break;
        if (zuk_check_format(member, zuk_object)) exercise(member);
        previous = member;
      }
      if (previous) zuk_close(previous);
    } else if (zuk_check_format(file, zuk_object) || zuk_check_format(file, zuk_core)) {
      exercise(file);
    }
    zuk_close(file);
  }
  close(fd);
  return 0;
}
