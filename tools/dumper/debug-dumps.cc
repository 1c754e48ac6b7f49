// The DWARF dump (-W, --dwarf) through the DWARF display shared with
// hexlens, with dissect as its host: sections come from the object-file
// library, relocated in relocatable files. And the raw stabs dump (-G).
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/elf-tool-common/elf-tool-common.h"
#include "tools/common/dwarf-display.h"
#include "tools/common/dwarf-switches.h"
#include "tools/dumper/dumper.h"
#include "tools/object-file-common/object-file-common.h"

namespace {

// Prints a file's DWARF and stabs debugging sections. For DWARF, show_dwarf_sections picks the
// byte order and register names, then matches the sections in file order against
// dwarf_display_table; a matching enabled row is loaded, displayed and, for most kinds, released
// at once, while fetch_debug_section loads a section by kind. The table row is the shared state:
// non-null contents mean loaded, and host_data lets release_debug_section tell the section's
// cached copy from a block of the row's own. The stabs half is separate: print_stabs_pair carries
// one string table and one running offset over all matching sections.
bool current_is_relocatable = false;

// What a loaded row keeps: the relocated offsets, for relocation_applies_at.
using Relocation_offsets = std::vector<uint64_t>;

// The offsets hang on the row as an untyped pointer, so they are deleted as the type they were
// created with. Deleting null does nothing, so a row without relocations may come here too.
void forget_relocations(dwarf_display_entry* row) {
  delete static_cast<Relocation_offsets*>(row->relocations);
  row->relocations = nullptr;
  row->relocation_count = 0;
}

bool load_dumper_debug_section(int kind, Zuk_section* section, Zuk_file* file) {
  dwarf_display_entry* row = &dwarf_display_table[kind];
  // A loaded row is kept whatever section is passed; it must be released before another section
  // can take its place.
  if (row->contents) return true;
  forget_relocations(row);
  row->address = section->vma;
  row->size = section->size;
  row->host_data = section;
  unsigned char* data = nullptr;
  // A debugging section without contents has nothing to show; its size is
  // not to be trusted with an allocation.
  bool ok = (section->flags & ZUK_SEC_HAS_CONTENTS) && zuk_get_full_section_contents(file, section, &data);
  if (ok && current_is_relocatable && row->relocate) {
    // The relocations are applied to the section's own cached copy, so the
    // row borrows that copy rather than the block just read.
    free(data);
    // Cleared after the free, so that the error path below does not free the same block again if a
    // later step fails.
    data = nullptr;
    ok = zuk_cache_section_contents(file, section) &&
         zuk_simple_get_relocated_section_contents(file, section, section->contents, dumper::static_symbol_table()) !=
             nullptr;
    if (ok) data = section->contents;
    if (ok) {
      long bound = dumper::checked_bound(file, zuk_get_reloc_upper_bound(file, section));
      if (bound > 0) {
        // The bound counts bytes, hence the division: 24 bytes of 8-byte pointers give 4 slots,
        // one of them spare.
        std::vector<Zuk_reloc*> relocs(size_t(bound) / sizeof(Zuk_reloc*) + 1, nullptr);
        long count = zuk_canonicalize_reloc(file, section, relocs.data(), dumper::static_symbol_table());
        if (count > 0) {
          auto* offsets = new Relocation_offsets;
          for (long i = 0; i < count; ++i)
            if (relocs[size_t(i)]) offsets->push_back(relocs[size_t(i)]->address);
          // relocation_applies_at searches by halves and needs ascending offsets.
          std::sort(offsets->begin(), offsets->end());
          row->relocations = offsets;
          row->relocation_count = offsets->size();
        }
      }
    }
  }
  row->contents = data;
  if (!ok) {
    if (data && data != section->contents) free(data);
    row->contents = nullptr;
    release_debug_section(kind);
    printf(_("\nCan't get contents for section '%s'.\n"), row->name_in_use);
    return false;
  }
  return true;
}

// Uses the first enabled row whose plain or compressed name equals the section's name. A disabled
// row does not end the search, and a section that matches no row is passed over silently.
void show_one_dwarf_section(Zuk_file* file, Zuk_section* section) {
  const char* name = section->name ? section->name : "";
  if (strncmp(name, ".gnu.linkonce.wi.", 17) == 0) name = ".debug_info";
  for (int kind = 0; kind < dwarf_kind_count; ++kind) {
    dwarf_display_entry* row = &dwarf_display_table[kind];
    bool plain = strcmp(row->plain_name, name) == 0;
    bool compressed = *row->compressed_name && strcmp(row->compressed_name, name) == 0;
    if (!(plain || compressed) || !row->enable || !*row->enable) continue;
    // Set before the load, because the load's failure message prints it.
    row->name_in_use = plain ? row->plain_name : row->compressed_name;
    if (!load_dumper_debug_section(kind, section, file)) return;
    row->display(row, file);
    // Abbreviations and units stay loaded: later displays of the same file
    // read them again.
    if (kind != abbrev_kind && kind != info_kind) release_debug_section(kind);
    return;
  }
}

// A section's whole contents by name; null (with the message) when absent
// or unreadable.
unsigned char* read_section_by_name(Zuk_file* file, const char* name, uint64_t* size) {
  Zuk_section* section = zuk_get_section_by_name(file, name);
  if (!section) {
    printf(_("No %s section present\n\n"), name);
    return nullptr;
  }
  unsigned char* data = nullptr;
  if (!(section->flags & ZUK_SEC_HAS_CONTENTS)) {
    // No stored bytes: no entries and no strings.
    *size = 0;
    // One zero byte instead of null, since null tells the callers that reading failed. Like other
    // results, it is the caller's to free.
    return static_cast<unsigned char*>(calloc(1, 1));
  }
  if (!zuk_get_full_section_contents(file, section, &data)) {
    report_nonfatal_message(_("reading %s section of %s failed: %s"), name, zuk_get_archive_filename(file),
                            zuk_errmsg(zuk_get_error()));
    // An unreadable section makes the run fail; an absent one only gets its message.
    dumper::exit_status = 1;
    free(data);
    return nullptr;
  }
  *size = section->size;
  return data;
}

// Carried over all the stab sections of one print_stabs_pair call. The string table is read at the
// first match and then reused, and running_offset keeps growing from section to section.
struct Stabs_pair {
  const char* stab_name;
  const char* string_name;
  uint64_t running_offset = 0;
  unsigned char* strings = nullptr;
  uint64_t strings_size = 0;
};

void print_stab_section(Zuk_file* file, Zuk_section* section, Stabs_pair* pair) {
  const char* name = section->name ? section->name : "";
  size_t n = strlen(pair->stab_name);
  if (strncmp(name, pair->stab_name, n) != 0) return;
  // Takes the exact name or a numbered one: for .stab, the section .stab.3 passes, while .stabstr
  // and .stab.index do not.
  if (!(name[n] == '\0' || (name[n] == '.' && name[n + 1] >= '0' && name[n + 1] <= '9'))) return;
  if (!pair->strings) {
    pair->strings = read_section_by_name(file, pair->string_name, &pair->strings_size);
    if (!pair->strings) return;
  }
  uint64_t size = 0;
  unsigned char* stabs = read_section_by_name(file, name, &size);
  if (!stabs) return;
  printf(_("Contents of %s section:\n\n"), name);
  printf("Symnum n_type n_othr n_desc n_value  n_strx String\n");
  value_loader load = zuk_big_endian(file) ? load_be_value : load_le_value;
  uint64_t base = 0;
  // Starts at -1 so that a leading header entry is numbered -1 and the first real symbol 0.
  long number = -1;
  // An entry takes 12 bytes: string index at 0, type at 4, other at 5, description at 6 and value
  // at 8. An incomplete tail is not read: a size of 30 gives entries at 0 and 12.
  for (uint64_t at = 0; at + 12 <= size; at += 12, ++number) {
    const unsigned char* e = stabs + at;
    uint64_t strx = load(e, 4);
    unsigned type = e[4];
    int other = e[5];
    int desc = int(load(e + 6, 2));
    uint64_t value = load(e + 8, 4);
    printf("\n%-6ld ", number);
    const char* stab_name = zuk_get_stab_name(int(type));
    if (stab_name)
      printf("%-6s", stab_name);
    else if (type == 0)
      printf("HdrSym");
    else
      printf("%-6u", type);
    printf(" %-6d %-6d ", other, desc);
    zuk_fprintf_vma(file, stdout, value);
    printf(" %-6lu", static_cast<unsigned long>(strx));
    if (type == 0) {
      // A header entry opens the next string block: its value is that
      // block's size.
      base = pair->running_offset;
      // Two headers with values 100 and 60 give the entries after them the bases 0 and 100, and
      // leave 160 for the next header, even one in a later section.
      pair->running_offset += value;
      continue;
    }
    uint64_t at_string = strx + base;
    // The first test catches a sum that wrapped around, the second an offset past the table; both
    // print a star.
    if (at_string >= strx && at_string < pair->strings_size) {
      const char* s = reinterpret_cast<const char*>(pair->strings + at_string);
      uint64_t room = pair->strings_size - at_string;
      // The string may run to the table's end without a terminator, so the length is limited to
      // the bytes left, and to what fits the int precision.
      printf(" %.*s", int(strnlen(s, size_t(std::min<uint64_t>(room, 0x7fffffff)))), s);
    } else {
      printf(" *");
    }
  }
  printf("\n\n");
  free(stabs);
}

}  // namespace

// Returns 1 if the row is loaded on return, else 0. The compressed name is tried only when the
// plain one is absent. row->enable is not looked at, so a section can be read while its own
// display is off.
int fetch_debug_section(int kind, void* file_pointer) {
  auto* file = static_cast<Zuk_file*>(file_pointer);
  dwarf_display_entry* row = &dwarf_display_table[kind];
  if (row->contents) return 1;
  Zuk_section* section = zuk_get_section_by_name(file, row->plain_name);
  if (section) {
    row->name_in_use = row->plain_name;
  } else if (*row->compressed_name && (section = zuk_get_section_by_name(file, row->compressed_name))) {
    row->name_in_use = row->compressed_name;
  } else {
    return 0;
  }
  return load_dumper_debug_section(kind, section, file) ? 1 : 0;
}

void release_debug_section(int kind) {
  dwarf_display_entry* row = &dwarf_display_table[kind];
  forget_relocations(row);
  if (!row->contents) return;
  auto* section = static_cast<Zuk_section*>(row->host_data);
  if (section && section->contents == row->contents) {
    // The cached copy belongs to the section: it is freed here and the
    // section forgets it.
    section->flags &= ~uint64_t(ZUK_SEC_IN_MEMORY);
    section->contents = nullptr;
  }
  free(row->contents);
  // Null contents make the next load of this kind read its section afresh.
  row->contents = nullptr;
  row->address = 0;
  row->size = 0;
}

// Only an exact offset counts: with relocations at 8 and 24, offset 8 gives 1 and offset 10 gives
// 0.
int relocation_applies_at(const dwarf_display_entry* row, uint64_t offset) {
  if (!row || !row->relocations) return 0;
  const auto* offsets = static_cast<const Relocation_offsets*>(row->relocations);
  return std::binary_search(offsets->begin(), offsets->end(), offset) ? 1 : 0;
}

namespace dumper {

void show_dwarf_sections(Zuk_file* file) {
  // Must be set before the first load, which applies relocations only when this is true.
  current_is_relocatable = !(file->flags & (ZUK_FILE_EXECUTABLE | ZUK_FILE_DYNAMIC));
  eh_pointer_size = zuk_arch_bits_per_address(file) / 8;
  const Zuk_target* target = file->target;
  zuk_endian order = target ? target->data_byte_order : zuk_endian_unknown;
  if (order == zuk_endian_big) {
    load_value = load_be_value;
    store_value = store_be_value;
  } else if (order == zuk_endian_little) {
    load_value = load_le_value;
    store_value = store_le_value;
  } else {
    warn(_("File %s does not contain any dwarf debug information\n"), zuk_get_archive_filename(file));
    return;
  }
  switch (zuk_get_arch(file)) {
    case zuk_arch_i386:
      // The 64-bit machines share this architecture value, so the machine number has to decide
      // between the register sets.
      if (zuk_get_mach(file) == zuk_mach_x86_64 || zuk_get_mach(file) == zuk_mach_x64_32)
        use_x86_64_register_names();
      else
        use_i386_register_names();
      break;
    case zuk_arch_iamcu:
      use_iamcu_register_names();
      break;
    case zuk_arch_s390:
      use_s390_register_names();
      break;
    case zuk_arch_aarch64:
      use_aarch64_register_names();
      break;
    default:
      break;
  }
  // The display reports damage it meets as errors and goes on; the run
  // still ends in failure.
  const unsigned long errors_before = reported_error_count();
  for (unsigned i = 0; i < file->section_count; ++i) show_one_dwarf_section(file, &file->sections[i]);
  release_dwarf_display_memory();
  if (reported_error_count() != errors_before) exit_status = 1;
}

void print_stabs_pair(Zuk_file* file, const char* stab_name, const char* string_name) {
  Stabs_pair pair;
  pair.stab_name = stab_name;
  pair.string_name = string_name;
  for (unsigned i = 0; i < file->section_count; ++i) print_stab_section(file, &file->sections[i], &pair);
  // Still null when no section matched, which free accepts.
  free(pair.strings);
}

}  // namespace dumper
